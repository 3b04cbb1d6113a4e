#pragma once

// The one window of the client. It shows the test and turns clicks and keys into steps of it;
// the test itself is a Prova (model/), the two network exchanges are Scaricamento and Consegna
// (link/), the time limit is a Cronometro (testrun/). Member definitions live in window/:
//
//   quizz.cpp          controls, start-up (Load), close refusal, enabling chain, control texts,
//                      termination
//   scambi.cpp         download and delivery: the server box, the receive window's outcome, the
//                      start password, the results message
//   domande.cpp        showing a question, recording the answer, the clock panel
//   correzione.cpp     the correction gate and the review
//   media.cpp          links, pictures and documents of a question; figura.cpp fits a picture
//   tastiera.cpp       the keyboard path;  accessibilita.cpp  what a screen reader finds
//   ripresa.cpp        the journal of the running test, and resuming one after a crash
//   stato.cpp          the status sent to the server while the test runs, leaving the window
//
// Controls carry their names as objectName; tests find them with findChild.

#include "core/impostazioni.h"
#include "core/messaggio_stato.h"
#include "core/testo.h"
#include "model/diario.h"
#include "model/prova.h"
#include "platform/servizi.h"
#include "testrun/cronometro.h"

#include <QWidget>

class QImage;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QFrame;
class QTimer;
class CasellaRisposte;
class Consegna;
class InvioStato;
namespace client {
class Scaricamento;
}
class SegnoFuoco;

class quizz : public QWidget
{
    Q_OBJECT

public:
    // The services are owned by the caller and outlive the window. Load runs in the constructor.
    quizz(Servizi servizi, const Impostazioni& impostazioni, QWidget* parent = nullptr);
    ~quizz() override;

    // The test as it stands: questions, draw, answers and score.
    const Prova& prova() const { return prova_; }

    // Starts a test that is loaded and drawn, as after the start password: the confirm button is
    // enabled and the question at `prova.corrente` shows (or the correction gate, when none is
    // left).
    void inizia_prova(const Prova& prova);
    // Starts the time limit: `secondi` from now.
    void imposta_tempo(qint16 secondi);
    bool tempo_disponibile();
    // Brings the clock panel up to date (each tick of the clock does).
    void mostra_tempo();
    // Score and review of the wrong answers, until the correction password ends the program.
    void visualizza_errtot();
    // Puts a loaded picture into the picture box: own size, or scaled down to fit the window.
    void mostra_figura(const QImage& immagine, const QString& nome);
    // Ends the program: pending results are flushed first, then the platform ends it.
    void termina();

    // Keeps a journal of the running test at `percorso` (relative to the working folder), so
    // that a client that dies mid-test can go on. A journal already there is offered first: the
    // correction password resumes it, Escape ends the program and keeps it. Called once, right
    // after the window is shown; without it no journal is read or written.
    void apri_diario(const QString& percorso);
    // True when the running test was resumed from a journal after an interruption.
    bool ripresa() const { return ripresa_; }

    // Text of a control as bytes, and back; CR LF on the byte side is a line break on screen.
    static Testo testo_di(const QWidget* controllo);
    static void imposta_testo(QWidget* controllo, const Testo& testo);
    static void aggiungi_testo(QWidget* controllo, const Testo& testo);

protected:
    void closeEvent(QCloseEvent* evento) override;
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    // ---- Window (quizz.cpp, tastiera.cpp, accessibilita.cpp) ----
    void crea_controlli();
    void collega_eventi();
    void collega_tastiera();
    void collega_accessibilita();
    void Load();
    void TxtNomealunno_Click();
    void TxtNomeserver_Click();
    QRadioButton* opzione(int k) const;
    // The option of position k chosen by its key (A..E or 1..5), when it can be chosen.
    void scegli_con_tasto(int k);
    // Enter in the boxes and on the command buttons; true when the key was used.
    bool tasto_premuto(QObject* oggetto, QKeyEvent* tasto);
    // Accessible names of the question and of each option, after a question is shown.
    void descrivi_domanda();
    // When 10, 5 and 1 minutes remain, the clock panel's name says so and a screen reader is told.
    void avvisa_tempo();

    // ---- Download and delivery (scambi.cpp) ----
    void Cmdsock_Click();
    void leggi_server();
    std::optional<quint16> porta() const;
    void fine_finestra();
    void questionario_arrivato();
    void scaricamento_fallito();
    void Cmdinvio_Click();
    void esiti_ricevuti();
    void esiti_non_consegnati();

    // ---- Journal and resume (ripresa.cpp) ----
    void inizia_diario();
    void annota_risposta(int scelta);
    void scrivi_diario();
    void chiudi_diario();
    void riprendi(const Ripresa& ripresa);
    // The journal found at start: resumed, discarded by the teacher, or the program ends.
    void offri_ripresa(const Ripresa& ripresa, const QString& nome_file);
    // ---- Status and leaving the window (stato.cpp) ----
    void collega_stato();
    void cambia_stato(StatoProva stato);
    void manda_stato();
    void attivazione_cambiata(bool attiva);
    // The teacher ended the test for everyone: the time limit is reached now.
    void fine_ordinata();

    // ---- Questions (domande.cpp) ----
    void avvia_domande();
    void prossima_domanda();
    void Cmdconferma_Click();

    // ---- Correction and review (correzione.cpp) ----
    void Correzione_risposta();
    void Password_correzione();

    // ---- Media (media.cpp, figura.cpp) ----
    void apri_link(const Testo& link);
    void apri_altro(const Testo& nome);
    void mostra_immagine(const Testo& nome);
    void criptofile(const QString& nomefile) const;
    void cancella_file(const QString& percorso);
    // Room for a picture below the answers, in screen pixels.
    QSize spazio_figura() const;
    void pulisci_media();

    // Captions that would not fit the platform's font get a smaller one.
    void adatta_didascalie();

    // ---- Controls (objectName equals the member name) ----
    QPlainTextEdit* Txttesto = nullptr;
    CasellaRisposte* Txtrisposta = nullptr; // a QTextEdit that lays answers level with buttons
    QLineEdit* Txtnumquiz = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* TxtNomeserver = nullptr;
    QPushButton* Cmdconferma = nullptr;
    QLineEdit* txtPunteggio = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Cmdinvio = nullptr;
    QPushButton* Cmdsock = nullptr;
    QFrame* Frmrisp = nullptr;
    QRadioButton* OptR1 = nullptr;
    QRadioButton* OptR2 = nullptr;
    QRadioButton* OptR3 = nullptr;
    QRadioButton* OptR4 = nullptr;
    QRadioButton* OptR5 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* TxtNomealunno = nullptr;
    QLabel* Label4 = nullptr;
    QListWidget* List1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Pictimg = nullptr;
    QLabel* LBLimmagine = nullptr;
    QLabel* Lbl_tempo = nullptr;
    QLabel* LBLip = nullptr;
    QTimer* Tm_tempo = nullptr;
    client::Scaricamento* Winprova2 = nullptr;
    Consegna* winProva = nullptr;
    InvioStato* invio_stato = nullptr;
    QTimer* Tm_stato = nullptr;
    SegnoFuoco* segno_fuoco = nullptr; // the mark around the focused control

    // ---- State ----
    Servizi servizi_;
    Impostazioni impostazioni_;
    Prova prova_;
    Cronometro cronometro_;
    IndirizzoServer server_;
    Testo ip_locale_;
    Testo titolo_;
    // True once the program has been told to end; a double of Terminazione returns, so the
    // sequences that were running stop at the next check.
    bool terminato_ = false;
    qint64 ultimo_resto_ = -1; // seconds left at the previous tick
    QTimer* Tm_diario = nullptr;
    QString percorso_diario_; // empty: no journal is kept
    Diario diario_;           // what the journal holds, kept up to date
    bool diario_attivo_ = false;
    bool ripresa_ = false;
    // The status: sent from the first question on. Departures from the window while the test
    // runs are counted with their time away; `uscito_da_ms_` is on the monotonic clock.
    bool stato_attivo_ = false;
    StatoProva stato_prova_ = StatoProva::InCorso;
    int uscite_ = 0;
    qint64 fuori_ms_ = 0;
    std::optional<qint64> uscito_da_ms_;
};
