// The server's reading of a results message, on any bytes: never a crash; a message it takes
// as complete is exactly the one a client composes for that result, none of its beginnings is
// taken as complete, and more bytes never make a refused message acceptable.
#include "core/esiti.h"
#include "server/questionario/questionario.h"
#include "verifica.h"

#include <cstddef>
#include <cstdint>

namespace {

const AttesiEsiti& attesi()
{
    static const AttesiEsiti a = [] {
        AttesiEsiti r;
        r.pwd_consegna = "consegna    ";
        // Three questions of 3, 2 and 5 answers, the correct ones 1, 2 and 3.
        r.domande = {{3, 1}, {2, 2}, {5, 3}};
        return r;
    }();
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    if (n < 1) return 0;
    const bool finito = dati[0] & 1;
    // Most inputs would die at the password; bit 1 puts the right one in front.
    Testo chiaro(reinterpret_cast<const char*>(dati + 1), qsizetype(n - 1));
    if (dati[0] & 2) chiaro.prepend(attesi().pwd_consegna + CRLF);

    const AnalisiEsiti a = analizza_esiti(chiaro, attesi(), finito);
    VERIFICA(!a.motivo.contains(QLatin1String("consegna    ")));
    if (a.stato == AnalisiEsiti::Stato::Completo) {
        VERIFICA(componi_esiti(attesi().pwd_consegna, a.esito) == chiaro);
        VERIFICA(a.esito.esatte + a.esito.errate.size() == a.esito.totale);
        if (chiaro.size() <= 2048) {
            for (qsizetype k = 0; k < chiaro.size(); ++k)
                VERIFICA(analizza_esiti(chiaro.left(k), attesi(), false).stato ==
                         AnalisiEsiti::Stato::Incompleto);
        }
        VERIFICA(analizza_esiti(chiaro, attesi(), true).stato == AnalisiEsiti::Stato::Completo);
    }
    if (a.stato == AnalisiEsiti::Stato::Errato && !finito) {
        VERIFICA(analizza_esiti(chiaro + "\r\n", attesi(), false).stato ==
                 AnalisiEsiti::Stato::Errato);
    }
    if (a.stato == AnalisiEsiti::Stato::Incompleto) VERIFICA(!finito);
    return 0;
}
