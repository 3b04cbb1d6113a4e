#pragma once

#include "server/esiti/archivio_esiti.h"

#include <QDateTime>
#include <QList>
#include <QString>

// A delivered result as the store keeps it, for the server's tests.
inline EsitoRegistrato esito(const QString& nome, const QString& ip, int esatte, int totale,
                             const QList<RispostaErrata>& errate, const QDateTime& quando)
{
    EsitoRegistrato e;
    e.ricevuto = quando;
    e.questionario = QStringLiteral("verifica.txt");
    e.nome = nome;
    e.ip_messaggio = ip;
    e.ip_connessione = ip;
    e.esatte = esatte;
    e.totale = totale;
    e.errate = errate;
    return e;
}
