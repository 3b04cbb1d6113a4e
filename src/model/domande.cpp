/*
 * Goes from a draw position through estratti to the question itself, either to build what the
 * window shows or to score an answer. domanda_da_mostrare looks at corrente, registra_risposta at
 * the position before it, so corrente must move on before an answer is recorded.
 */
#include "model/prova.h"

#include "core/lettore.h"
#include "core/numeri.h"

namespace {

bool posizione_valida(int k)
{
    return k >= 1 && k <= 5;
}
bool numero_valido(int n)
{
    return n >= 1 && n <= capacita_quiz;
}

} // namespace

std::optional<VistaDomanda> domanda_da_mostrare(const Prova& prova)
{
    if (prova.corrente > prova.numero_quiz || !numero_valido(prova.corrente)) return std::nullopt;

    const Estrazione& posto = prova.estratti(prova.corrente);
    const qint16 q = posto.numero;
    // Only a draw that never ran leaves 0 here; show an empty question rather than touch a
    // slot that does not exist.
    const Domanda vuota{};
    const Domanda& domanda = numero_valido(q) ? prova.quiz(q) : vuota;

    VistaDomanda vista;
    for (int j = 1; j <= 5; ++j)
        vista.righe += domanda.testo(j).get() + CRLF;

    vista.opzioni = domanda.nrisp;
    for (int k = 1; k <= qBound(0, int(domanda.nrisp), 5); ++k) {
        const int numero = posto.ordine(k);
        const Testo a = posizione_valida(numero) ? domanda.risposta(numero).get() : Testo();
        if (riga_vuota(a)) {
            --vista.opzioni;
            continue;
        }
        // The letter follows position k, so a skipped blank leaves a gap: with a blank at k = 2,
        // A) is followed by C).
        vista.risposte += char('A' + k - 1);
        vista.risposte += ')';
        vista.risposte += a + CRLF;
    }

    const Testo media = domanda.media.get();
    if (!riga_vuota(media)) {
        vista.media = togli_blank_finali(media);
        vista.tipo_media = domanda.tipo_media.get();
    }
    return vista;
}

Testo numero_domanda(const Prova& prova)
{
    return numero_in_testo(prova.corrente) + " SU " + numero_in_testo(prova.numero_quiz);
}

// Adds to the score or to the wrong answers on each call, so recording the same position twice
// counts it twice.
void registra_risposta(Prova& prova, int posizione_scelta)
{
    const int p = prova.corrente - 1;
    if (!numero_valido(p)) return;
    const Estrazione& posto = prova.estratti(p);
    const qint16 q = posto.numero;
    if (!numero_valido(q)) return;
    Domanda& domanda = prova.quiz(q);

    // Any other value keeps the earlier choice; after azzera_scelte that is 1, so an untouched
    // question is scored as option A.
    if (posizione_valida(posizione_scelta)) domanda.scelta = qint16(posizione_scelta);

    // A position holding 0 (no correct answer among the options) never counts as right.
    if (posizione_valida(posto.pos_corretta) && domanda.scelta == posto.pos_corretta) {
        ++prova.esatte;
        return;
    }
    if (prova.nerrati >= capacita_quiz) return;
    ++prova.nerrati;
    QuizErrato& errato = prova.errati(prova.nerrati);
    errato.numero = q;
    // Turns the position chosen back into the questionnaire's own answer number: with the order 2,
    // 3, 1, choice 1 is stored as 2.
    errato.risposta_data = posizione_valida(domanda.scelta) ? posto.ordine(domanda.scelta) : 0;
}
