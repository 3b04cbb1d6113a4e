#pragma once

// The one window of the client. It draws the test and hands the student's clicks and keys to the
// steps of it, a Svolgimento (testrun/) that has no widgets; what the steps show goes through
// SchermoProva, which this window is. Member definitions live in window/:
//
//   quizz.cpp          controls, their design state, close refusal, the enabling chain, control
//                      texts, caption fitting
//   schermo.cpp        what the steps show: download, questions, clock panel, score, picture
//   tastiera.cpp       the keyboard path;  accessibilita.cpp  what a screen reader finds
//   figura.cpp         fitting a picture into its box
//
// Controls carry their design names as objectName; tests find them with findChild.

#include "core/impostazioni.h"
#include "core/testo.h"
#include "model/prova.h"
#include "platform/servizi.h"
#include "testrun/svolgimento.h"

#include <QWidget>

#include <array>
#include <optional>

class QImage;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QFrame;
class CasellaRisposte;
class SegnoFuoco;

class quizz : public QWidget, private SchermoProva
{
    Q_OBJECT

  public:
    // How the window is made: whole, or only its empty frame until completa() is called. The
    // program shows the frame first and completes it at once, so that the window is on screen
    // while its controls are made; they are all there before its first paint.
    enum class Costruzione { Intera, PrimaLaCornice };

    // The services are owned by the caller and outlive the window.
    quizz(Servizi servizi, const Impostazioni& impostazioni,
          Costruzione costruzione = Costruzione::Intera, QWidget* parent = nullptr);
    ~quizz() override;
    // Makes the controls and the steps of a window made as its frame only; nothing otherwise.
    void completa();

    // The test as it stands: questions, draw, answers and score.
    const Prova& prova() const { return svolgimento_->prova(); }

    // Starts a test that is loaded and drawn, as after the start password: the confirm button is
    // enabled and the question at `prova.corrente` shows (or the correction gate, when none is
    // left).
    void inizia_prova(const Prova& prova) { svolgimento_->inizia_prova(prova); }
    // Starts the time limit: `secondi` from now.
    void imposta_tempo(qint16 secondi) { svolgimento_->imposta_tempo(secondi); }
    bool tempo_disponibile() { return svolgimento_->tempo_disponibile(); }
    // Brings the clock panel up to date (each tick of the clock does).
    void mostra_tempo() { svolgimento_->mostra_tempo(); }
    // Score and review of the wrong answers, until the correction password ends the program.
    void visualizza_errtot() { svolgimento_->visualizza_errtot(); }
    // Puts a loaded picture into the picture box: own size, or scaled down to fit the window.
    void mostra_figura(const QImage& immagine, const QString& nome);
    // Ends the program: pending results are flushed first, then the platform ends it.
    void termina() { svolgimento_->termina(); }

    // Keeps a journal of the running test at `percorso` (relative to the working folder), so
    // that a client that dies mid-test can go on. A journal already there is offered first: the
    // correction password resumes it, Escape ends the program and keeps it. Called once, right
    // after the window is shown; without it no journal is read or written.
    void apri_diario(const QString& percorso) { svolgimento_->apri_diario(percorso); }
    // True when the running test was resumed from a journal after an interruption.
    bool ripresa() const { return svolgimento_->ripresa(); }
    bool ricominciata() const { return svolgimento_->ricominciata(); }

    // Text of a control as bytes, and back; CR LF on the byte side is a line break on screen.
    static Testo testo_di(const QWidget* controllo);
    static void imposta_testo(QWidget* controllo, const Testo& testo);
    static void aggiungi_testo(QWidget* controllo, const Testo& testo);

  protected:
    void closeEvent(QCloseEvent* evento) override;
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

  private:
    // ---- Window (quizz.cpp, tastiera.cpp, accessibilita.cpp) ----
    void crea_cornice();
    void crea_controlli();
    void collega_eventi();
    void collega_tastiera();
    void collega_accessibilita();
    // The enabling chain: a click in the name box opens the server box, one there the button.
    void nome_cliccato();
    void server_cliccato();
    void invio_cliccato();
    QRadioButton* opzione(int k) const;
    // The option of position k chosen by its key (A..E or 1..5), when it can be chosen.
    void scegli_con_tasto(int k);
    // Enter in the boxes and on the command buttons; true when the key was used.
    bool tasto_premuto(QObject* oggetto, QKeyEvent* tasto);
    // Accessible names of the question and of each option, after a question is shown.
    void descrivi_domanda();
    // When 10, 5 and 1 minutes remain, the clock panel's name says so and a screen reader is told.
    void avvisa_tempo();
    // Room for a picture below the answers, in screen pixels.
    QSize spazio_figura() const;
    // Captions that would not fit the platform's font get a smaller one.
    void adatta_didascalie();
    // The answers box is disabled, so the colour that shows is the disabled one: made black.
    void annerisci_risposte();

    // ---- What the steps show (schermo.cpp) ----
    Testo nome_alunno() const override;
    Testo nome_server() const override;
    void mostra_server(const Testo& host) override;
    Testo punteggio() const override;
    void mostra_punteggio(const Testo& punteggio) override;
    void scaricamento_avviato(const Testo& ip) override;
    void pezzo_arrivato(qint64 byte) override;
    void prova_avviata() override;
    void prova_ripresa(const Testo& nome, const Testo& host, const Testo& ip) override;
    void mostra_pannello_tempo() override;
    void aggiorna_tempo(const Testo& pannello) override;
    void mostra_testi(const Testo& domanda, const Testo& risposte) override;
    void mostra_testo_domanda(const Testo& testo) override;
    void domande_avviate() override;
    void mostra_domanda(const Testo& righe, const Testo& risposte) override;
    void mostra_opzioni(int opzioni, const Testo& numero) override;
    int scelta() const override;
    void domande_finite() override;
    void invio_possibile() override;
    void mostra_didascalia_figura() override;
    void figura_caricata(const QImage& immagine, const QString& nome) override;
    void figura_mancante() override;
    // The download button's caption, in bold from the download on.
    void didascalia_scarica(const Testo& testo);

    // ---- Controls; each one's objectName is its design name, given beside it ----
    QPlainTextEdit* casella_domanda_ = nullptr;   // Txttesto
    CasellaRisposte* casella_risposte_ = nullptr; // Txtrisposta: lays answers level with options
    QLineEdit* contatore_domande_ = nullptr;      // Txtnumquiz
    QLabel* etichetta_contatore_ = nullptr;       // Label1
    QLineEdit* casella_server_ = nullptr;         // TxtNomeserver
    QPushButton* bottone_conferma_ = nullptr;     // Cmdconferma
    QLineEdit* casella_punteggio_ = nullptr;      // txtPunteggio
    QLabel* etichetta_punteggio_ = nullptr;       // Label2
    QPushButton* bottone_invio_ = nullptr;        // Cmdinvio
    QPushButton* bottone_scarica_ = nullptr;      // Cmdsock
    QFrame* cornice_opzioni_ = nullptr;           // Frmrisp
    std::array<QRadioButton*, 5> opzioni_ = {};   // OptR1 .. OptR5, options A to E
    QLabel* etichetta_server_ = nullptr;          // Label3
    QLineEdit* casella_nome_ = nullptr;           // TxtNomealunno
    QLabel* etichetta_nome_ = nullptr;            // Label4
    QListWidget* elenco_pezzi_ = nullptr;         // List1: the size of each piece received
    QLabel* etichetta_byte_ = nullptr;            // Label6
    QLabel* figura_ = nullptr;                    // Pictimg
    QLabel* didascalia_figura_ = nullptr;         // LBLimmagine
    QLabel* pannello_tempo_ = nullptr;            // Lbl_tempo
    QLabel* etichetta_ip_ = nullptr;              // LBLip
    SegnoFuoco* segno_fuoco_ = nullptr;           // the mark around the focused control

    Svolgimento* svolgimento_ = nullptr;
    // What the steps are made with, kept until completa().
    std::optional<Servizi> servizi_;
    Impostazioni impostazioni_;
    qint64 ultimo_resto_ = -1; // seconds left at the previous tick
};
