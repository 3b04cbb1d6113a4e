/*
 * Replays two sets of corrections on a copy of every delivered result and keeps those whose score
 * differs between the two. The changes carry indexes, not results, so `testo_anteprima` must get
 * the same list, in the same order, that `anteprima_rettifiche` was given. Marks are worked out
 * only when the text is built, from the right answers and totals saved in the change.
 */
#include "server/rapporti/anteprima_rettifiche.h"

#include "core/testo_sicuro.h"

QList<CambioEsito> anteprima_rettifiche(const QList<EsitoRegistrato>& esiti,
                                        const QMap<int, RettificaDomanda>& prima,
                                        const QMap<int, RettificaDomanda>& dopo)
{
    QList<CambioEsito> cambi;
    for (int i = 0; i < esiti.size(); ++i) {
        EsitoRegistrato e = esiti[i];
        applica_rettifiche(e, prima);
        const int esatte = e.esatte;
        const int totale = e.totale;
        // Applied to the copy that already went through `prima`; the two numbers above must be
        // saved first, because this call may overwrite them. The caller's list stays untouched.
        applica_rettifiche(e, dopo);
        if (e.esatte != esatte || e.totale != totale)
            cambi.append({i, esatte, totale, e.esatte, e.totale});
    }
    return cambi;
}

QString testo_anteprima(const QList<EsitoRegistrato>& esiti, const QList<CambioEsito>& cambi,
                        const ScalaVoti& scala, bool registrate)
{
    const QChar sep(QLatin1Char(','));
    QString t;
    for (const CambioEsito& c : cambi) {
        const EsitoRegistrato& e = esiti[c.esito];
        t += QStringLiteral("%1: esatte %2/%3 → %4/%5, voto %6 → %7\n")
                 .arg(testo_visibile(nome_per_la_classe(e)))
                 .arg(c.esatte_prima)
                 .arg(c.totale_prima)
                 .arg(c.esatte_dopo)
                 .arg(c.totale_dopo)
                 .arg(testo_voto(scala.voto(c.esatte_prima, c.totale_prima), scala, sep),
                      testo_voto(scala.voto(c.esatte_dopo, c.totale_dopo), scala, sep));
    }
    const qsizetype n = cambi.size();
    if (registrate)
        t += n == 1 ? QStringLiteral("1 risultato cambiato\n")
                    : QStringLiteral("%1 risultati cambiati\n").arg(n);
    else
        t += n == 1 ? QStringLiteral("1 risultato cambierebbe\n")
                    : QStringLiteral("%1 risultati cambierebbero\n").arg(n);
    return t;
}
