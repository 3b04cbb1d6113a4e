// The client's whole path from the bytes the server sent to the results message: unscramble,
// header and size check, KILL, records, draw, every question answered, the review texts and the
// message composed for the server. It runs on the test model alone, without a window.
//
// Input: byte 0 picks the answers and seeds the draw; the rest is the questionnaire as the server
// would send it before scrambling (the harness scrambles it, so seeds stay readable).
#include "core/impostazioni.h"
#include "core/intestazione.h"
#include "core/numeri.h"
#include "model/prova.h"
#include "scramble/cripto.h"
#include "verifica.h"
#include "core/protocollo.h"

#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

// A real spread of values: the draw retries until it finds a free number, so a constant source
// would never finish.
class CasualeSemplice : public Casuale
{
  public:
    void semina(quint32 seme) override { stato_ = seme | 1u; }
    float prossimo() override
    {
        stato_ ^= stato_ << 13;
        stato_ ^= stato_ >> 17;
        stato_ ^= stato_ << 5;
        return float(stato_ >> 8) / float(1u << 24);
    }

  private:
    quint32 stato_ = 1;
};

void verifica_archivio(const Prova& f)
{
    const int n = f.numero_quiz;
    VERIFICA(n >= -1 && n <= 299);
    QList<int> viste(n + 1, 0);
    for (int p = 1; p <= n; ++p) {
        const Estrazione& e = f.estratti(p);
        VERIFICA(e.numero >= 1 && e.numero <= n);
        VERIFICA(++viste[e.numero] == 1);
        const Domanda& d = f.quiz(e.numero);
        VERIFICA(d.nrisp >= 0 && d.nrisp <= 5);
        QList<int> risposte(6, 0);
        for (int k = 1; k <= 5; ++k) {
            const int r = e.ordine(k);
            if (k > d.nrisp) {
                VERIFICA(r == 0);
                continue;
            }
            VERIFICA(r >= 1 && r <= d.nrisp && ++risposte[r] == 1);
            if (r == d.corretta) VERIFICA(e.pos_corretta == k);
        }
        if (d.corretta < 1 || d.corretta > d.nrisp) VERIFICA(e.pos_corretta == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    if (n < 1) return 0;
    const quint8 scelte = dati[0];
    const Testo chiaro(reinterpret_cast<const char*>(dati + 1), qsizetype(n - 1));

    CasualeSemplice casuale;
    casuale.semina(scelte);
    const Impostazioni impostazioni;

    Testo ricevuto = chiaro;
    cripto_testo(ricevuto, impostazioni.chiave_iniziale_testo);
    Prova f;
    qint32 cursore = 1;
    const EsitoQuestionario esito = esamina_questionario(
        ricevuto, qint32(ricevuto.size()), impostazioni.chiave_iniziale_testo, f.testata, cursore);

    VERIFICA(ricevuto == chiaro);
    if (esito == EsitoQuestionario::Rifiutato) {
        VERIFICA(chiaro.startsWith(prefisso_kill));
        return 0;
    }
    if (esito == EsitoQuestionario::ImpostazioniDiverse) {
        // Only a header no questionnaire can have means settings that differ.
        VERIFICA(!intestazione_plausibile(chiaro));
        return 0;
    }
    if (esito == EsitoQuestionario::Fermo) return 0; // stalled: not accepted

    azzera_scelte(f);
    const LetturaQuiz letti = carica_quiz(f, ricevuto, cursore);
    VERIFICA(cursore == -1);
    VERIFICA(!letti.letto || f.numero_quiz >= 0);
    mischiatutto(f, casuale, "ALUNNO FUZZ", f.numero_quiz);
    verifica_archivio(f);

    // Answer every question, option by option as the input says, until none is left.
    int passo = 0;
    for (; passo <= 300; ++passo) {
        const std::optional<VistaDomanda> vista = domanda_da_mostrare(f);
        if (!vista) break;
        VERIFICA(vista->opzioni >= 0 && vista->opzioni <= 5);
        ++f.corrente;
        // Only the options shown can be chosen; the first always can.
        int k = 1 + (scelte + passo) % 5;
        if (k > vista->opzioni) k = 1;
        registra_risposta(f, k);
    }
    VERIFICA(!domanda_da_mostrare(f));
    VERIFICA(f.esatte + f.nerrati == qMax<int>(f.numero_quiz, 0));
    for (int e = 1; e <= f.nerrati; ++e) {
        const QuizErrato& q = f.errati(e);
        VERIFICA(q.numero >= 1 && q.numero <= f.numero_quiz);
        VERIFICA(q.risposta_data >= 0 && q.risposta_data <= 5);
    }

    const Testo messaggio = messaggio_esiti(f, "ALUNNO FUZZ", "127.0.0.1", testo_punteggio(f));
    VERIFICA(messaggio.startsWith(f.testata.pwd_consegna.get() + CRLF));
    VERIFICA(messaggio.endsWith(CRLF));
    VERIFICA(messaggio.count("\r\n") >= 4 + f.nerrati);

    // One review per wrong answer.
    VERIFICA(revisioni(f).size() == f.nerrati);
    const double punteggio = calcola_punteggio(f);
    VERIFICA(punteggio >= 0.0 && punteggio <= 100.0);
    return 0;
}
