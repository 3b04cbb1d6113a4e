/*
 * Judges one datagram on its own: the per-address cap comes first, so a datagram over it costs
 * neither unscrambling nor parsing.
 */
#include "server/rete/datagramma_stato.h"

#include "scramble/cripto.h"

PassoStato LettoreStati::leggi(const Testo& cifrati, const QString& indirizzo, qint64 ora)
{
    PassoStato p;
    const qint64 secondo = ora / 1000;
    if (secondo != secondo_) {
        secondo_ = secondo;
        per_indirizzo_.clear();
    }
    // The count goes up before it is compared: with a cap of 2, the third datagram in the same
    // second is refused. Without a cap nothing is counted.
    if (massimo_per_indirizzo_ > 0 && ++per_indirizzo_[indirizzo] > massimo_per_indirizzo_) {
        p.cosa = PassoStato::Cosa::TroppoFrequenti;
        return p;
    }
    Testo chiaro = cifrati;
    cripto_testo(chiaro, chiave_);
    const AnalisiStato a =
        chiaro.size() > massimo_byte_stato
            ? AnalisiStato{AnalisiStato::Esito::Errato, QStringLiteral("troppo lungo"), {}}
            : analizza_stato(chiaro, true);
    if (a.esito != AnalisiStato::Esito::Completo) {
        p.motivo = a.motivo;
        return p;
    }
    p.cosa = PassoStato::Cosa::Stato;
    p.stato = a.stato;
    return p;
}
