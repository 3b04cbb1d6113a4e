/*
 * Counts repeated events under a key made of address and kind. The first one is let through and
 * later ones raise its counter, until the end of the period turns the counters into sorted lines
 * and empties the table.
 */
#include "server/rete/registro_riassunto.h"

#include <algorithm>

bool RegistroRiassunto::da_scrivere(const QString& indirizzo, const QString& tipo)
{
    const QString chiave = indirizzo + QLatin1Char('\n') + tipo;
    const auto it = conteggi_.find(chiave);
    if (it != conteggi_.end()) {
        ++it->non_scritti;
        return false;
    }
    // A new key past the bound is neither stored nor written and just raises the shared total;
    // keys already in the table go on being counted above.
    if (conteggi_.size() >= massimo_chiavi_) {
        ++altri_;
        return false;
    }
    conteggi_.insert(chiave, {indirizzo, tipo, 0});
    return true;
}

QStringList RegistroRiassunto::chiudi_periodo(const QString& periodo)
{
    QList<Conteggio> ripetuti;
    for (const Conteggio& c : std::as_const(conteggi_))
        if (c.non_scritti > 0) ripetuti.append(c);
    // The hash has no order of its own: sorting by address, then kind, makes the summary's order
    // repeatable.
    std::sort(ripetuti.begin(), ripetuti.end(), [](const Conteggio& a, const Conteggio& b) {
        return a.indirizzo != b.indirizzo ? a.indirizzo < b.indirizzo : a.tipo < b.tipo;
    });
    QStringList righe;
    for (const Conteggio& c : std::as_const(ripetuti))
        // One repeat has no count to say: its text takes no number.
        righe.append(
            c.non_scritti == 1
                ? QStringLiteral("%1: ancora una volta \"%2\" %3").arg(c.indirizzo, c.tipo, periodo)
                : QStringLiteral("%1: altre %2 volte \"%3\" %4")
                      .arg(c.indirizzo)
                      .arg(c.non_scritti)
                      .arg(c.tipo, periodo));
    if (altri_ > 0)
        righe.append(
            altri_ == 1
                ? QStringLiteral("un altro evento da un altro indirizzo %1").arg(periodo)
                : QStringLiteral("altri %1 eventi da altri indirizzi %2").arg(altri_).arg(periodo));
    conteggi_.clear();
    altri_ = 0;
    return righe;
}
