#include "model/prova.h"

#include <algorithm>
#include <cmath>

namespace {

// The warm-up count is a 16-bit value; a long name with high codes would overflow it, so the
// count stops at the largest value it can hold.
constexpr int massimo_riscaldamento = 32767;

} // namespace

qint16 random(Casuale& casuale, qint16 limitesup)
{
    float r = casuale.prossimo();
    // The generator promises [0, 1); a value outside it would give a number outside
    // 1..limitesup and send the draw to a slot that does not exist.
    if (!(r >= 0.0f))
        r = 0.0f;
    else if (r >= 1.0f)
        r = std::nextafter(1.0f, 0.0f);
    // Product and sum in double precision: rounding the product to single precision first
    // can carry it across a whole number (10 * 0.7f would give 8).
    return qint16(std::floor(double(limitesup) * double(r) + 1.0));
}

void inizializza_seme(Casuale& casuale, const Testo& nome)
{
    int somma = 0;
    for (const char c : nome) {
        somma += static_cast<unsigned char>(c);
        if (somma >= massimo_riscaldamento) {
            somma = massimo_riscaldamento;
            break;
        }
    }
    for (int n = 0; n < somma; ++n)
        random(casuale, 10000);
}

bool quizcegia(const Prova& prova, qint16 nelem)
{
    // Position 1 is looked at even when there are no questions; undrawn positions hold 0.
    const int ultimo = qMin(int(prova.numero_quiz), capacita_quiz);
    int k = 1;
    do {
        if (prova.estratti(k).numero == nelem) return true;
        ++k;
    } while (k <= ultimo);
    return false;
}

bool rispcegia(const Prova& prova, qint16 nelem, qint16 nquiz)
{
    if (nquiz < 1 || nquiz > capacita_quiz) return false;
    for (int k = 1; k <= 5; ++k)
        if (prova.estratti(nquiz).ordine(k) == nelem) return true;
    return false;
}

void mischiatutto(Prova& prova, Casuale& casuale, const Testo& nome, qint16 ntest)
{
    inizializza_seme(casuale, nome);

    // More positions than questions would leave the question draw without a free number and
    // spin for ever; the only caller passes numero_quiz, so this bound never bites in use.
    const int posizioni = std::min({int(ntest), int(prova.numero_quiz), capacita_quiz});
    for (int nquiz = 1; nquiz <= posizioni; ++nquiz) {
        // A position left from an earlier draw would count its numbers as taken and could
        // leave no candidate; each position starts empty, as it is in the first draw.
        prova.estratti(nquiz) = Estrazione{};
        qint16 nelem = 0;
        do {
            nelem = random(casuale, prova.numero_quiz);
        } while (nelem < 1 || nelem > capacita_quiz || quizcegia(prova, nelem));

        Estrazione& posto = prova.estratti(nquiz);
        const Domanda& domanda = prova.quiz(nelem);
        posto.numero = nelem;
        posto.nrisp = domanda.nrisp;

        // nrisp counts at most five answers; a damaged count must not index past ordine(5).
        const qint16 risposte = qint16(qBound(0, int(domanda.nrisp), 5));
        for (int k = 1; k <= risposte; ++k) {
            qint16 r = 0;
            do {
                r = random(casuale, risposte);
            } while (rispcegia(prova, r, qint16(nquiz)));
            posto.ordine(k) = r;
            if (domanda.corretta == r) posto.pos_corretta = qint16(k);
        }
    }
}
