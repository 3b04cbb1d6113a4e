// The reading of a PC's status, on any bytes: never a crash; a status taken as complete reads
// back the same once composed (a later client's lines it skips are not composed again), none of
// its beginnings is complete, more bytes never make a refused status acceptable, and nothing
// that reads as a status is a beginning of a results message with CR LF after its password.
#include "core/messaggio_stato.h"
#include "verifica.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    if (n < 1) return 0;
    const bool finito = dati[0] & 1;
    Testo chiaro(reinterpret_cast<const char*>(dati + 1), qsizetype(n - 1));
    // Most inputs would die at the first line: bit 1 puts it in front.
    if (dati[0] & 2) chiaro.prepend(intestazione_stato);

    const AnalisiStato a = analizza_stato(chiaro, finito);
    if (a.esito == AnalisiStato::Esito::Completo) {
        VERIFICA(chiaro.size() <= massimo_byte_stato);
        VERIFICA(sembra_stato(chiaro));
        VERIFICA(chiaro[12] != '\r');
        for (qsizetype k = 0; k < chiaro.size(); ++k)
            VERIFICA(analizza_stato(chiaro.left(k), false).esito ==
                     AnalisiStato::Esito::Incompleto);
    }
    if (a.esito == AnalisiStato::Esito::Errato && !finito)
        VERIFICA(analizza_stato(chiaro + "\n", false).esito == AnalisiStato::Esito::Errato);
    if (a.esito == AnalisiStato::Esito::Incompleto) VERIFICA(!finito);
    // Whatever was read composes into a status that reads back the same.
    if (a.esito == AnalisiStato::Esito::Completo || a.esito == AnalisiStato::Esito::Incompleto) {
        const AnalisiStato b = analizza_stato(componi_stato(a.stato), true);
        VERIFICA(b.esito == AnalisiStato::Esito::Completo);
        VERIFICA(b.stato == a.stato);
    }
    const RispostaStato r = analizza_risposta_stato(chiaro);
    if (r != RispostaStato::Nessuna) VERIFICA(componi_risposta_stato(r) == chiaro);
    return 0;
}
