// A connection's phases driven by any sequence of pieces and events: never a crash, never more
// kept than the limit, a result taken only when it is one exactly, nothing read once the reply
// is on its way, and a connection that was closed is never asked for anything again.
#include "core/impostazioni.h"
#include "scramble/cripto.h"
#include "server/rete/connessione.h"
#include "verifica.h"

#include <cstddef>
#include <cstdint>

namespace {

const RegoleConnessione& regole()
{
    static const RegoleConnessione r = [] {
        RegoleConnessione r;
        r.chiave = Impostazioni{}.chiave_iniziale_testo;
        r.codice = Impostazioni{}.codice_client;
        r.attesi.pwd_consegna = "C0ns3gna#   ";
        r.attesi.domande = {{3, 1}, {2, 2}, {4, 3}};
        r.massimo_byte = 700; // small, so inputs reach it
        return r;
    }();
    return r;
}

bool chiude(const Passo& p)
{
    return p.cosa == Passo::Cosa::Scarta || p.cosa == Passo::Cosa::StatoErrato ||
           p.cosa == Passo::Cosa::Chiudi;
}

} // namespace

// Each step: one byte, its low two bits the kind. 0: the next (byte >> 2) input bytes arrive,
// scrambled as a client sends them; 1: the quiet ends, when one was started; 2: the time is
// up; 3: the client closes. After a KILL that may be followed, the sending side is closed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    const RegoleConnessione& r = regole();
    qint64 ora = 1;
    MacchinaConnessione m(r, ora);
    Testo inviato; // everything sent so far, unscrambled
    size_t k = 0;
    for (int passi = 0; passi < 200 && k < n; ++passi) {
        const uint8_t op = dati[k++];
        ora += 7;
        const MacchinaConnessione::Fase prima = m.fase();
        Passo p;
        switch (op & 3) {
        case 0: {
            const size_t quanti = std::min<size_t>(op >> 2, n - k);
            const Testo chiaro(reinterpret_cast<const char*>(dati + k), qsizetype(quanti));
            k += quanti;
            Testo cifrato = inviato + chiaro;
            cripto_testo(cifrato, r.chiave);
            inviato += chiaro;
            p = m.ricevuti(cifrato.right(chiaro.size()), ora);
            if (prima == MacchinaConnessione::Fase::Chiusura ||
                prima == MacchinaConnessione::Fase::Registrazione)
                VERIFICA(p.cosa == Passo::Cosa::Niente);
            break;
        }
        case 1:
            if (m.quiete() == 0) continue;
            p = m.fine_quiete(ora);
            break;
        case 2:
            p = m.fine_attesa();
            break;
        default:
            p = m.chiusa_dal_client();
            break;
        }
        VERIFICA(m.chiaro().size() <= r.massimo_byte);
        VERIFICA(inviato.startsWith(m.chiaro()));
        if (p.cosa == Passo::Cosa::Registra) {
            VERIFICA(p.esiti.stato == AnalisiEsiti::Stato::Completo);
            VERIFICA(componi_esiti(r.attesi.pwd_consegna, p.esiti.esito) == m.chiaro());
            VERIFICA(m.fase() == MacchinaConnessione::Fase::Registrazione);
        }
        if (p.cosa == Passo::Cosa::Questionario) VERIFICA(m.chiaro() == r.codice);
        if (p.cosa == Passo::Cosa::Stato) VERIFICA(componi_stato(p.stato) == m.chiaro());
        if (p.cosa == Passo::Cosa::Kill && p.forse_esiti) m.dopo_kill(ora);
        if (chiude(p)) return 0;
    }
    return 0;
}
