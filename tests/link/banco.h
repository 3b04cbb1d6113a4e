#pragma once

// Bench for the client's server link: a teacher's server played in-process on 127.0.0.1,
// questionnaires built to measure, a record of what a download reports, and helpers that drive
// the real window as a student would.

#include "core/messaggio_stato.h"
#include "core/testo.h"
#include "platform/servizi_qt.h"
#include "support/finti.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>

#include <deque>
#include <functional>
#include <optional>

class quizz;
class QTcpSocket;
// The client's download. Only forward-declared here: the server's store has a record of the same
// name, and the test against the real server sees that one.
namespace client {
class Scaricamento;
}

// The doubles of the platform services, with a real generator: the draw needs values that
// differ, and nothing here depends on the order it gives.
struct ServiziProva : ServiziFinti
{
    CasualeQt casuale_vero;
    Servizi servizi() { return Servizi{dialoghi, orologio, casuale_vero, processi, terminazione}; }
};

// XOR with a key counting down from `chiave` to 1 and again: written out here rather than taken
// from the program, so that the exact bytes on the wire are checked against an independent copy.
Testo xor_a_scalare(Testo testo, int chiave);

// A questionnaire with LF line ends. Question q reads "Testo della domanda q" on its first line
// and has the three answers "Risposta q.1" to "Risposta q.3"; answer number ((q - 1) % 3) + 1 is
// the right one. The declared size is the text's own length plus `scarto`.
struct QuestionarioProva
{
    Testo partenza = "via";
    Testo consegna = "cons";
    Testo correzione = "corr";
    int domande = 3;
    qint64 scarto = -1;
    Testo coda; // bytes after the last record, without an LF
};
Testo testo_questionario(const QuestionarioProva& q);
int risposta_giusta(int domanda);

// The teacher's server, in-process: it records what every connection sends and lets the test
// answer through hooks.
class ServerProva : public QObject
{
  public:
    struct Connessione
    {
        QPointer<QTcpSocket> socket;
        Testo ricevuto;
        bool chiusa = false;
        // The socket's address for looking it up: its `disconnected` may come from its
        // destructor, when it is no longer a QTcpSocket to cast to.
        const void* chiave = nullptr;
    };

    ServerProva();
    bool ascolta(quint16 porta = 0);
    void smetti() { server_.close(); }
    quint16 porta() const { return server_.serverPort(); }
    // The server box text that reaches this server.
    QString indirizzo() const;

    // Connection k (0 first) has sent more; `tutto` is everything it sent so far. Statuses never
    // come here, but one not yet read may hold a place before the results: tests find the results
    // by k >= 1 and what they hold.
    std::function<void(int k, QTcpSocket* socket, const Testo& tutto)> su_dati;
    std::function<void(int k, QTcpSocket* socket)> su_connessione;
    std::deque<Connessione> connessioni;
    // The client's statuses, left out of `connessioni`: closed unanswered as they come.
    int stati = 0;

  private:
    QTcpServer server_;
};

// The client's statuses as the teacher's server takes them, in datagrams on the port of the
// downloads: each one read, unscrambled and kept, and answered "OK" so that the next goes at once.
class RicevitoreStati : public QObject
{
  public:
    bool ascolta(quint16 porta);
    QList<MessaggioStato> stati;
    // As the server of this test: a status asking for authenticated orders gets an OK signed
    // with this key (from the questionnaire's delivery password); empty: the plain OK of a
    // server from before orders.
    QByteArray chiave_ordini;

  private:
    QUdpSocket socket_;
};

// Writes `dati` and hands it to the system at once, so that it travels as one piece.
void invia_subito(QTcpSocket* socket, const Testo& dati);

// A port that is free now and closed: connecting to it is refused.
quint16 porta_chiusa();

// Ends the receive window of a fake monotonic clock once `pronto` holds, or after a safety
// limit of real time so that a test that goes wrong still finishes.
class FineFinestra : public QObject
{
  public:
    FineFinestra(OrologioFinto& orologio, qint64 durata_ms, std::function<bool()> pronto);

  private:
    QTimer battito_;
    QElapsedTimer limite_;
};

// Records, in order, the names of the signals a download sends ("pezzo", "finestra_chiusa",
// "arrivato", "rifiutato", "impostazioni_diverse", "fermo", "fallito") and the piece sizes.
class Cronaca : public QObject
{
  public:
    explicit Cronaca(client::Scaricamento& scaricamento);
    // The first outcome after the receive window, or a failure; empty while none came.
    QString esito() const;
    // The signals other than "pezzo", in order.
    QStringList fasi() const;

    QStringList segnali;
    QList<qint64> pezzi;
};

// Sends `dati` on the server's first connection, once it has sent the access code, in pieces of
// the given sizes; each leaves only once the download has reported the one before, so that each
// is its own read.
class APezzi : public QObject
{
  public:
    APezzi(ServerProva& server, client::Scaricamento& scaricamento, const Testo& dati,
           QList<int> pezzi);

  private:
    QTimer passo_;
    int mandati_ = 0;
    int visti_ = 0;
};

// The window's download, and how many bytes of the questionnaire it has taken so far.
client::Scaricamento& scaricamento_di(const quizz& finestra);
qsizetype byte_scaricati(const quizz& finestra);

// Clicks through the enabling chain with the mouse, types the server address and presses the
// load button, then waits (bounded) until the download has told its outcome and the window has
// done what follows it (dialogs, start password, first question). False when nothing came in time.
bool carica_da(quizz& finestra, const QString& indirizzo, int limite_ms = 30000);

// The question on screen: its number from the first text line, and the option position (1..5)
// where answer `risposta` of it is shown; 0 when it is not shown.
int domanda_a_schermo(const quizz& finestra);
int posizione_della_risposta(const quizz& finestra, int domanda, int risposta);

// The address of the machine as the window shows it ("Ip=..." without the prefix).
Testo ip_mostrato(const quizz& finestra);

// The plain results message of the test on screen: the window's name box, address and score box.
Testo esiti_di(const quizz& finestra);

// Answers every question as `scelta` (question number -> answer number) says, confirming each
// and typing `correzione` at the gate after the last. Returns the wrong answers given, in order,
// as (question, answer) pairs.
QList<QPair<int, int>> rispondi_a_tutte(quizz& finestra, DialoghiFinti& dialoghi,
                                        const std::function<int(int)>& scelta,
                                        const Testo& correzione);

// Pumps events until `condizione` holds or `limite_ms` of real time have passed.
bool attendi_che(const std::function<bool()>& condizione, int limite_ms = 10000);

// The acknowledgement of a delivery as the student reads it.
inline const Testo testo_ricevuta = "IL SERVER HA RICEVUTO IL TUO TEST CORRETTAMENTE...";
// How many dialogs so far showed `testo`.
qsizetype dialoghi_con(const DialoghiFinti& dialoghi, const Testo& testo);
// Clicks the send button past the gate; the review waits, at its score, for the server's
// acknowledgement, and `correzione` ends it.
void invia_e_rivedi(quizz& finestra, DialoghiFinti& dialoghi, const Testo& correzione);

// Answers the real modal dialogs (QMessageBox, QInputDialog) from a timer, as a student would.
class Risponditore : public QObject
{
  public:
    struct Visto
    {
        QString titolo;
        QString testo;
        bool domanda = false; // an input dialog
        QStringList sotto;    // texts of the other dialogs open beneath it
        qint64 dopo_ms = 0;   // since the answerer was made
    };

    Risponditore();
    // Called at every tick while a dialog is on top: the text to type (any value presses OK on
    // a message dialog), or nothing to leave the dialog open for now.
    std::function<std::optional<QString>(const Visto&)> regola;
    QList<Visto> visti;

  private:
    void guarda();
    QTimer battito_;
    QElapsedTimer orologio_;
};
