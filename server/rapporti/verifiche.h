#pragma once

#include "server/esiti/archivio_esiti.h"

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QStringList>

// What the teacher should check by hand: the delivery password is in every student's
// questionnaire, so a result may be sent in a classmate's name. For each result (same order),
// the reasons it is "da verificare", empty when none:
// - its name was already delivered for the same questionnaire (every later delivery is marked);
// - the connecting address never downloaded the questionnaire (`hanno_scaricato`);
// - the name is the sample the client pre-fills in its name box;
// - the address written in the message differs from the connecting one (not for an import),
//   unless both are this machine's: a rehearsal on the server's own PC names the PC's network
//   address and connects through the loopback. `propri` are this machine's addresses.
// The client's name box starts with this sample: a delivery under it was sent unchanged.
inline const QString nome_di_esempio = QStringLiteral("ROSSI MARIO");

QList<QStringList> da_verificare(const QList<EsitoRegistrato>& esiti,
                                 const QSet<QString>& hanno_scaricato,
                                 const QList<QHostAddress>& propri);
// The same, with the addresses this machine has now.
QList<QStringList> da_verificare(const QList<EsitoRegistrato>& esiti,
                                 const QSet<QString>& hanno_scaricato);
