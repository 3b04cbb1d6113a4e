// The journal a client finds at start: any bytes at all, as a damaged disk or a hand edit leaves
// them. Reading must never crash; what it accepts must be a test the window can show and finish,
// and a journal written again from it must read back the same.
//
// Input: the journal's bytes. Past the mark check, the fields are also put together without it,
// so that the fuzzer reaches the checks that a properly signed journal meets.
#include "core/impostazioni.h"
#include "model/diario.h"
#include "verifica.h"

#include <cstddef>
#include <cstdint>

namespace {

void verifica_prova(Prova p)
{
    VERIFICA(p.corrente >= 1 && p.corrente <= qMax<int>(p.numero_quiz, 0) + 1);
    VERIFICA(p.nerrati + p.esatte == p.corrente - 1);
    // The window shows the rest, confirms each, and composes the results.
    while (domanda_da_mostrare(p)) {
        ++p.corrente;
        registra_risposta(p, 1);
    }
    revisioni(p);
    messaggio_esiti(p, "nome", "10.0.0.1", testo_punteggio(p));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    const Impostazioni impostazioni;
    const Testo byte(reinterpret_cast<const char*>(dati), qsizetype(n));
    if (const std::optional<Ripresa> r = leggi_diario(byte, impostazioni)) {
        verifica_prova(r->prova);
        VERIFICA(componi_diario(r->diario, impostazioni) == byte);
    }
    if (const std::optional<Diario> d = decodifica_diario(byte)) {
        if (const std::optional<Prova> p = ricostruisci_prova(*d, impostazioni)) {
            verifica_prova(*p);
            // Signed by this program, the same fields read back as they were.
            const std::optional<Ripresa> r =
                leggi_diario(componi_diario(*d, impostazioni), impostazioni);
            VERIFICA(r && r->diario == *d);
        }
    }
    return 0;
}
