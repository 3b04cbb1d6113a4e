#pragma once

// The one window of the client. All test state lives here, as do all procedures; the member
// definitions are spread over the subsystem folders, one file per subsystem:
//
//   window/quizz.cpp               controls, start-up (Load), close refusal, enabling chain,
//                                  text access to controls, termination
//   questionnaire/archivio.cpp     azzera_scelte
//   questionnaire/lettura.cpp      spezza_str, carica_testata, Riga_vuota, carica_quiz
//   scramble (window side)         questionnaire/cripto_quizz.cpp: cripto, criptofile
//   link/scaricamento.cpp          Cmdsock_Click, leggi_server, attendi_e_avvia, interpreta,
//                                  Winprova2 events
//   link/invio.cpp                 Cmdinvio_Click, winProva events
//   testrun/estrazione.cpp         random, inizializza_seme, quizcegia, rispcegia, mischiatutto
//   testrun/domande.cpp            prossima_domanda, registra_risposta, Cmdconferma_Click
//   testrun/orologio.cpp           imposta_tempo, tempo_disponibile, mostra_tempo, Tm_tempo_Timer
//   review/correzione.cpp          Correzione_risposta, Password_correzione, calcola_punteggio,
//                                  visualizza_errtot
//   mediaview/media.cpp            apri_link, apri_altro, mostra_immagine, cancella_file,
//                                  pulisci_media

#include "core/impostazioni.h"
#include "core/serie.h"
#include "core/testo.h"
#include "platform/servizi.h"
#include "questionnaire/archivio.h"
#include "window/risposte.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QWidget>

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
class QTimer;
class QTcpSocket;


class quizz : public QWidget
{
    Q_OBJECT

public:
    // The services are owned by the caller and outlive the window. Load runs in the constructor.
    quizz(Servizi servizi, const Impostazioni& impostazioni, QWidget* parent = nullptr);
    ~quizz() override;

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
    QTcpSocket* Winprova2 = nullptr;
    QTcpSocket* winProva = nullptr;
    class SegnoFuoco* segno_fuoco = nullptr; // the mark around the focused control

    // Option button of position k (1..5).
    QRadioButton* opzione(int k) const;

    // ---- State fields ----
    Serie<Domanda, capacita_quiz> quiz;
    qint16 numero_quiz = 0;
    Serie<Estrazione, capacita_quiz> estratti;
    Serie<QuizErrato, capacita_quiz> errati;
    qint16 nerrati = 0;
    qint16 esatte = 0;
    qint16 corrente = 1;
    Testata testata;
    Testo dati_ricevuti;
    qint32 cursore = 1;
    qint32 byte_totali = 0;
    bool arrivati = false;
    CampoFisso<10> codice_client;
    qint32 porta_server = 0;   // wider than a 16-bit Integer so that ports above 32767 work
    bool porta_valida = false; // false when the port text is no usable TCP port
    Testo ip_locale;
    Testo titolo;
    qint16 durata = 0;
    QDateTime inizio; // invalid: no value yet
    // The zero date-time, earlier than any clock reading, so that time counts as up before the
    // clock first starts.
    QDateTime fine = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    // The forced end on the monotonic clock (Orologio::monotono_ms); no value until the clock
    // first starts, so that time counts as up.
    std::optional<qint64> scadenza_ms;

    // True once the program has been told to end; a double of Terminazione returns, so the
    // sequences that were running stop at the next check.
    bool terminato = false;

    // ---- Window (window/quizz.cpp) ----
    void Load();
    void TxtNomealunno_Click();
    void TxtNomeserver_Click();
    // The option of position k chosen by its key (A..E or 1..5), when it can be chosen.
    void scegli_con_tasto(int k);
    // Accessible names of the question and of each option, after a question is shown.
    void descrivi_domanda();
    // Seconds to the forced end; -1 before the clock was started.
    qint64 secondi_rimanenti();
    // When 10, 5 and 1 minutes remain, the clock panel's name says so and a screen reader is told.
    void avvisa_tempo();
    // Text of a control as bytes, and back; CR LF on the byte side is a line break on screen.
    static Testo testo_di(const QWidget* controllo);
    static void imposta_testo(QWidget* controllo, const Testo& testo);
    static void aggiungi_testo(QWidget* controllo, const Testo& testo);
    // Ends the program: pending results are flushed first, then the platform ends it.
    void termina();

    // ---- Questionnaire (questionnaire/) ----
    void azzera_scelte();
    Testo spezza_str(qint32& i, qint32& posizione);
    void carica_testata();
    bool Riga_vuota(const Testo& riga) const;
    void carica_quiz();
    Testo cripto(Testo& buffer) const;
    void criptofile(const QString& nomefile) const;

    // ---- Server link (link/) ----
    void Cmdsock_Click();
    void leggi_server();
    void attendi_e_avvia();
    void interpreta();
    void Winprova2_Connect();
    void Winprova2_DataArrival();
    void Winprova2_Error();
    void Cmdinvio_Click();
    void winProva_Connect();
    void winProva_DataArrival();
    void winProva_Error();
    Testo messaggio_esiti() const;
    // The scrambled results message as sent, and its rescue copy on disk until acknowledged
    // (empty when none could be written or once the server acknowledged).
    Testo esito_cifrato;
    QString esito_salvato;
    // Wires the socket signals to the event handlers above (called once by the constructor).
    void collega_socket();
    // Socket errors of the download pass through here: a server that closes its end after
    // sending is not an error.
    void Winprova2_errore(QAbstractSocket::SocketError codice);
    // Where the download stands once its checks have run, and whether the server has ended the
    // connection: a connection ended before enough bytes came is a lost one.
    enum class FaseScaricamento { InCorso, Fermo, Accettato };
    FaseScaricamento fase_scaricamento = FaseScaricamento::InCorso;
    bool scaricamento_chiuso = false;
    // Length of the receive window; tests may shorten it.
    qint64 finestra_ricezione_ms = 7000;

    // ---- Test run (testrun/) ----
    qint16 random(qint16 limitesup);
    void inizializza_seme();
    bool quizcegia(qint16 nelem) const;
    bool rispcegia(qint16 nelem, qint16 nquiz) const;
    void mischiatutto(qint16 ntest);
    void prossima_domanda();
    void registra_risposta();
    void Cmdconferma_Click();
    void imposta_tempo(qint16 secondi);
    bool tempo_disponibile();
    void mostra_tempo();
    void Tm_tempo_Timer();
    // A time of day as the clock panel shows it: the locale's long time format without a zone.
    static Testo ora_del_giorno(const QDateTime& momento);

    // ---- Correction and review (review/) ----
    void Correzione_risposta();
    void Password_correzione();
    double calcola_punteggio() const;
    void visualizza_errtot();

    // ---- Media (mediaview/) ----
    void apri_link(const Testo& link);
    void apri_altro(const Testo& nome);
    void mostra_immagine(const Testo& nome);
    void cancella_file(const QString& percorso);
    // Puts a loaded picture into Pictimg: own size, or scaled down to fit the window.
    void mostra_figura(const QImage& immagine, const QString& nome);
    // Room for a picture below the answers, in screen pixels.
    QSize spazio_figura() const;
    void pulisci_media();

    const Impostazioni& impostazioni() const { return impostazioni_; }
    Servizi& servizi() { return servizi_; }

protected:
    void closeEvent(QCloseEvent* evento) override;
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    void crea_controlli();
    void collega_eventi();
    void collega_tastiera();
    void collega_accessibilita();
    qint64 ultimo_resto_ = -1; // seconds left at the previous tick
    // Enter in the boxes and on the command buttons; true when the key was used.
    bool tasto_premuto(QObject* oggetto, QKeyEvent* tasto);

    Servizi servizi_;
    Impostazioni impostazioni_;
};
