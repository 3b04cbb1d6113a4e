#pragma once

#include "server/esiti/rettifiche.h"
#include "server/rapporti/classe.h"

#include <QList>
#include <QMap>
#include <QString>

// What the teacher sees before corrections of the keys are recorded: the results whose score
// they would change, before and after. Pure.

struct CambioEsito
{
    int esito = -1; // index into the results
    int esatte_prima = 0;
    int totale_prima = 0;
    int esatte_dopo = 0;
    int totale_dopo = 0;
};

// The results read and the changes found, for whoever shows them.
struct AnteprimaRettifiche
{
    QList<EsitoRegistrato> esiti;
    QList<CambioEsito> cambi;
};

// `esiti` as the store gave them (names assigned or not); `prima` the corrections in force now,
// `dopo` those that would be. One entry per result whose right answers or total change, in the
// results' order.
QList<CambioEsito> anteprima_rettifiche(const QList<EsitoRegistrato>& esiti,
                                        const QMap<int, RettificaDomanda>& prima,
                                        const QMap<int, RettificaDomanda>& dopo);

// One line per change: "Rossi Mario: esatte 7/10 -> 8/10, voto 7 -> 8", then the count:
// "N risultati cambierebbero" (before --apply) or "N risultati cambiati" (after it).
QString testo_anteprima(const QList<EsitoRegistrato>& esiti, const QList<CambioEsito>& cambi,
                        const ScalaVoti& scala, bool registrate);
