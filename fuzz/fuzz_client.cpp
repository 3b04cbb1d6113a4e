// The client's whole path from the bytes the server sent to the results message: unscramble,
// header and size check, KILL, start password, records, draw, every question answered, the
// correction gate, the review texts and the message composed for the server. The window runs
// with test doubles on the offscreen platform; each input gets a fresh window.
//
// Input: byte 0 picks the answers and seeds the draw; the rest is the questionnaire as the server
// would send it before scrambling (the harness scrambles it, so seeds stay readable).
#include "core/intestazione.h"
#include "core/numeri.h"
#include "scramble/cripto.h"
#include "support/finti.h"
#include "verifica.h"
#include "window/quizz.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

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

void verifica_archivio(const quizz& f)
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

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application lives as long as the fuzzer; it is never destroyed, so nothing of Qt is
    // torn down while libFuzzer is still reporting.
    static int qargc = 1;
    static char* qargv[] = {(*argv)[0], nullptr};
    static QApplication* applicazione = new QApplication(qargc, qargv);
    Q_UNUSED(applicazione);
    Q_UNUSED(argc);
    // Media names come from the input: run where there is no media folder, so no file is touched.
    static QTemporaryDir cartella;
    QDir::setCurrent(cartella.path());
    return 0;
}

namespace {

// No event loop runs between inputs: what a window left for later deletion goes now, so memory
// stays flat over millions of inputs.
struct PuliziaRinviata
{
    ~PuliziaRinviata() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    if (n < 1) return 0;
    PuliziaRinviata pulizia;
    const quint8 scelte = dati[0];
    const Testo chiaro(reinterpret_cast<const char*>(dati + 1), qsizetype(n - 1));

    ServiziFinti finti;
    CasualeSemplice casuale;
    casuale.semina(scelte);
    Servizi servizi{finti.dialoghi, finti.orologio, casuale, finti.processi, finti.terminazione};
    Impostazioni impostazioni;
    quizz f(servizi, impostazioni);
    f.imposta_testo(f.TxtNomealunno, "ALUNNO FUZZ");

    // The student knows the passwords; the confirmation is always yes.
    int domande_viste = 0;
    finti.dialoghi.limite = 5000;
    finti.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.tipo != DialogoVisto::Domanda) return;
        if (d.testo.startsWith("Digita la PASSWORD per iniziare"))
            finti.dialoghi.risposte.enqueue(togli_blank_finali(f.testata.pwd_partenza.get()));
        else if (d.testo.startsWith("Confermi"))
            finti.dialoghi.risposte.enqueue("s");
        else
            finti.dialoghi.risposte.enqueue(togli_blank_finali(f.testata.pwd_correzione.get()));
        ++domande_viste;
    };

    Testo ricevuto = chiaro;
    cripto_testo(ricevuto, impostazioni.chiave_iniziale_testo);
    f.dati_ricevuti = ricevuto;
    f.byte_totali = qint32(ricevuto.size());
    f.arrivati = !ricevuto.isEmpty();
    f.interpreta();

    VERIFICA(f.dati_ricevuti.size() == chiaro.size());
    if (f.terminato) {
        // Only KILL, or a header no questionnaire can have (settings that differ), ends the client.
        VERIFICA(chiaro.startsWith("KILL") || !intestazione_plausibile(chiaro));
        return 0;
    }
    if (!f.Cmdconferma->isEnabled()) return 0; // stalled: not accepted
    verifica_archivio(f);

    // Answer every question, option by option as the input says, until the send button shows.
    for (int passo = 0; passo <= 300 && !f.Cmdinvio->isEnabled() && !f.terminato; ++passo) {
        const int k = 1 + (scelte + passo) % 5;
        if (f.opzione(k)->isEnabled()) f.opzione(k)->setChecked(true);
        f.Cmdconferma_Click();
    }
    VERIFICA(f.Cmdinvio->isEnabled());
    VERIFICA(f.esatte + f.nerrati == qMax<int>(f.numero_quiz, 0));
    for (int e = 1; e <= f.nerrati; ++e) {
        const QuizErrato& q = f.errati(e);
        VERIFICA(q.numero >= 1 && q.numero <= f.numero_quiz);
        VERIFICA(q.risposta_data >= 0 && q.risposta_data <= 5);
    }

    const Testo messaggio = f.messaggio_esiti();
    VERIFICA(messaggio.startsWith(f.testata.pwd_consegna.get() + CRLF));
    VERIFICA(messaggio.endsWith(CRLF));
    VERIFICA(messaggio.count("\r\n") >= 4 + f.nerrati);

    const qsizetype prima = finti.dialoghi.visti.size();
    f.visualizza_errtot();
    VERIFICA(f.terminato);
    // Score, one review per wrong answer, the closing score and the final prompt.
    VERIFICA(finti.dialoghi.visti.size() - prima == 3 + f.nerrati);
    return 0;
}
