#pragma once

// The steps of a test without widgets: the download, the start password, the questions, the
// correction gate, the delivery and the review, in that order, plus the journal that lets a test
// interrupted by a crash go on and the status the teacher's page shows. The window (quizz) shows
// what this asks through SchermoProva and hands it the student's clicks. Definitions:
//
//   svolgimento.cpp         phases, download, start password, questions, clock, correction,
//                           delivery, review, termination
//   svolgimento_media.cpp   links, pictures and documents of a question
//   svolgimento_diario.cpp  the journal of the running test, and resuming one after a crash
//   svolgimento_stato.cpp   the status sent to the server, leaving the window

#include "core/impostazioni.h"
#include "core/messaggio_stato.h"
#include "core/testo.h"
#include "model/diario.h"
#include "model/prova.h"
#include "platform/servizi.h"
#include "testrun/cronometro.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <optional>

class QImage;
class QTimer;
class Consegna;
class InvioStato;
namespace client {
class Scaricamento;
}

// Where the test stands. Each step belongs to one phase and is taken only in it: a click, a
// network report or a dialog's answer that arrives in another phase (the program ended while a
// dialog was open, say) changes nothing.
enum class Fase {
    Inizio,       // the name and the server are typed
    Ripresa,      // a journal was found: the teacher's password resumes it
    Scaricamento, // the questionnaire is coming
    Password,     // it came: the start password opens it
    Domande,      // the questions, one at a time
    Correzione,   // every question answered: the correction password opens the score
    Consegna,     // the score is in: the results go to the server
    Revisione,    // the score and the review, until the correction password ends the program
    Terminata     // the program has been told to end
};

// What the steps show and read in the window. Texts are byte texts.
class SchermoProva
{
  public:
    virtual ~SchermoProva() = default;

    virtual Testo nome_alunno() const = 0;
    virtual Testo nome_server() const = 0;
    // The server box as the address was understood (the port taken off).
    virtual void mostra_server(const Testo& host) = 0;
    // The final score box, as the correction wrote it.
    virtual Testo punteggio() const = 0;
    virtual void mostra_punteggio(const Testo& punteggio) = 0;

    // The download started from this machine's address: the boxes lock, the button waits.
    virtual void scaricamento_avviato(const Testo& ip) = 0;
    virtual void pezzo_arrivato(qint64 byte) = 0;
    // The receive window is over, or a test resumed: the question counter shows.
    virtual void prova_avviata() = 0;
    // A resumed test: the window as it stood once its questionnaire had come.
    virtual void prova_ripresa(const Testo& nome, const Testo& host, const Testo& ip) = 0;
    virtual void mostra_pannello_tempo() = 0;
    virtual void aggiorna_tempo(const Testo& pannello) = 0;

    virtual void mostra_testi(const Testo& domanda, const Testo& risposte) = 0;
    virtual void mostra_testo_domanda(const Testo& testo) = 0;
    // The questions can be confirmed from now on.
    virtual void domande_avviate() = 0;
    // A question's texts, before its media are opened.
    virtual void mostra_domanda(const Testo& righe, const Testo& risposte) = 0;
    // The options that can be chosen (option A checked) and the question counter.
    virtual void mostra_opzioni(int opzioni, const Testo& numero) = 0;
    // The option checked now, 1 to 5; 0 for none.
    virtual int scelta() const = 0;
    virtual void domande_finite() = 0;
    // The correction gate is passed: the send button is next.
    virtual void invio_possibile() = 0;

    // The caption of the picture box, then the picture shown in it, or the box emptied.
    virtual void mostra_didascalia_figura() = 0;
    virtual void figura_caricata(const QImage& immagine, const QString& nome) = 0;
    virtual void figura_mancante() = 0;
};

class Svolgimento : public QObject
{
    Q_OBJECT

  public:
    // The services and the screen are owned by the caller and outlive this.
    Svolgimento(Servizi servizi, const Impostazioni& impostazioni, SchermoProva& schermo,
                QObject* parent = nullptr);
    ~Svolgimento() override;

    Fase fase() const { return fase_; }
    const Prova& prova() const { return prova_; }
    Cronometro& cronometro() { return cronometro_; }
    // True when the running test was resumed from a journal after an interruption.
    bool ripresa() const { return ripresa_; }
    // True when a damaged journal was set aside at start and this is a new test.
    bool ricominciata() const { return prova_ricominciata_; }

    // The student asked for the questionnaire.
    void scarica();
    // The student confirmed the option on screen.
    void conferma();
    // The student sent the results.
    void invia_esiti();

    // Starts a test that is loaded and drawn, as after the start password: the question at
    // `prova.corrente` shows (or the correction gate, when none is left).
    void inizia_prova(const Prova& prova);
    void imposta_tempo(qint16 secondi);
    bool tempo_disponibile();
    void mostra_tempo();
    // Score and review of the wrong answers, until the correction password ends the program.
    void visualizza_errtot();
    // Ends the program: pending results are flushed first, then the platform ends it.
    void termina();

    // Keeps a journal of the running test at `percorso`; a journal already there is offered
    // first (see quizz::apri_diario).
    void apri_diario(const QString& percorso);

  signals:
    // A second of the clock went by; the panel is up to date.
    void secondo();

  private:
    // ---- Phases and dialogs (svolgimento.cpp) ----
    // Moves to `fase` and takes its first step; nothing once the program is ending.
    void passa_a(Fase fase, const std::function<void()>& primo_passo = {});
    // Dialogs of the steps. Events go on while one is open, and one of them may end the program:
    // a dialog's outcome counts only in the phase that opened it. avvisa says whether the phase
    // is still that one; chiedi gives no answer when it is not.
    bool avvisa(const Testo& testo, Dialoghi::Stile stile = Dialoghi::Stile::Normale);
    std::optional<Testo> chiedi(const Testo& prompt,
                                Dialoghi::Stile stile = Dialoghi::Stile::Normale);
    // What the student reads comes from testi.h: a plain literal here does not build.
    template <std::size_t N>
    bool avvisa(const char (&)[N], Dialoghi::Stile = Dialoghi::Stile::Normale) = delete;
    template <std::size_t N>
    std::optional<Testo> chiedi(const char (&)[N],
                                Dialoghi::Stile = Dialoghi::Stile::Normale) = delete;

    // ---- Download and delivery ----
    void leggi_server();
    std::optional<quint16> porta() const;
    void fine_finestra();
    void questionario_arrivato();
    void chiedi_password_partenza();
    void apri_questionario();
    void scaricamento_fallito();
    void esiti_ricevuti();
    void esiti_non_consegnati();

    // ---- Questions and correction ----
    void avvia_domande();
    void prossima_domanda();
    void Correzione_risposta();
    // True once the correction password was typed.
    bool Password_correzione();
    void rivedi();

    // ---- Media (svolgimento_media.cpp) ----
    void apri_media(const Testo& tipo, const Testo& nome);
    void apri_link(const Testo& link);
    void apri_altro(const Testo& nome);
    void mostra_immagine(const Testo& nome);
    void criptofile(const QString& nomefile) const;
    void pulisci_media();

    // ---- Journal and resume (svolgimento_diario.cpp) ----
    // False when the phase changed while the student was told that the journal failed.
    bool inizia_diario();
    void annota_risposta(int scelta);
    // False when the journal could not be written; the status then says so.
    bool scrivi_diario();
    // Tells the student that the journal could not be written; false as avvisa.
    bool avvisa_diario_non_scritto();
    void chiudi_diario();
    void offri_ripresa(const Ripresa& ripresa, const QString& nome_file);
    void riprendi(const Ripresa& ripresa);

    // ---- Status (svolgimento_stato.cpp) ----
    void collega_stato();
    void cambia_stato(StatoProva stato);
    void manda_stato();
    void attivazione_cambiata(bool attiva);
    // The teacher ended the test for everyone or for this PC: the time limit is reached now.
    void fine_ordinata();
    // The teacher added `extra_s` seconds in all to this PC's limit.
    void tempo_concesso(int extra_s);
    int extra_applicato_s() const;

    Servizi servizi_;
    Impostazioni impostazioni_;
    SchermoProva& schermo_;
    Fase fase_ = Fase::Inizio;
    Prova prova_;
    Cronometro cronometro_;
    IndirizzoServer server_;
    Testo ip_locale_;
    Testo titolo_;

    QTimer* battito_ = nullptr; // the clock panel, every second
    client::Scaricamento* scaricamento_ = nullptr;
    Consegna* consegna_ = nullptr;

    QTimer* battito_diario_ = nullptr;
    QString percorso_diario_; // empty: no journal is kept
    Diario diario_;           // what the journal holds, kept up to date
    bool diario_attivo_ = false;
    bool ripresa_ = false;
    bool prova_ricominciata_ = false;
    // What the status reports as gone wrong: the journal's last write and the rescue copy.
    bool diario_non_scritto_ = false;
    bool copia_non_salvata_ = false;

    // The status: sent from the first question on. Departures from the window while the test
    // runs are counted with their time away; `uscito_da_ms_` is on the monotonic clock.
    InvioStato* invio_stato_ = nullptr;
    QTimer* battito_stato_ = nullptr;
    bool stato_attivo_ = false;
    StatoProva stato_prova_ = StatoProva::InCorso;
    int uscite_ = 0;
    qint64 fuori_ms_ = 0;
    std::optional<qint64> uscito_da_ms_;
    bool chiave_ordini_impostata_ = false;
    bool fine_ricevuta_ = false; // an end was ordered: added time no longer opens the test
    // Questions confirmed after the time ran out (option A, no confirmation asked): not the
    // student's choice. Told with the statuses once the questions are over.
    QList<int> dopo_tempo_;
};
