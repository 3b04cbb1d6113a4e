#pragma once

#include "core/impostazioni.h"
#include "core/protocollo.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/uscita_centrale.h"
#include "server/questionario/questionario.h"
#include "server/rete/connessione.h"
#include "server/rete/registro_riassunto.h"
#include "server/servizio/stato_pc.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <unordered_map>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

struct ConfigurazioneServer
{
    Impostazioni impostazioni;
    Questionario questionario; // prepared and free of errors
    QString nome_questionario; // stored with each result
    QString percorso_esiti = QStringLiteral("results.sqlite");
    Sincronia sincronia = Sincronia::Completa;
    bool kill = false; // answer every download with KILL
    // Longest time a connection may take to send what it has to send.
    int attesa_ms = 10000;
    // Ten bytes that are not the access code may be the start of a results message: this long
    // without more bytes and they are taken as a download with a wrong code.
    int quiete_ms = 500;
    // Bigger than any results message a client can compose.
    int massimo_byte = massimo_byte_esiti;
    // Past this many open connections the server stops accepting until one closes: the
    // kernel's queue holds the others, nobody is refused.
    int massimo_connessioni = 4000;
    // Open connections from one address; past it, new ones from that address are cut. Also the
    // statuses one address may send in a second. 0: no limit (tests and benchmarks that send
    // everything from 127.0.0.1).
    int massimo_per_indirizzo = 16;
    // Refused messages kept whole, per address and in all; past them only a count is kept, so
    // junk cannot fill the disk. A complete, valid result that came in pieces is always kept.
    int scartati_per_indirizzo = 50;
    int scartati_in_tutto = 2000;
    // After a KILL for a wrong access code, how long what the connection still sends is kept:
    // a results message whose first ten bytes came alone.
    int attesa_dopo_kill_ms = 2000;
    // Repeated events of one kind from one address are counted and summed up this often.
    int riassunto_ms = 60000;
    // A results file that another program keeps locked is tried again this often.
    int riprova_ms = 200;
    // The PCs' statuses: how long a silent PC is kept, and how many at most.
    OpzioniTabellaPc pc;
    // Statuses that arrive within this long of each other are read together.
    int raccolta_stati_ms = 50;
    // Download records are written together, this often.
    int intervallo_scaricamenti_ms = 250;
    // One line per event, without the time; standard error when empty.
    std::function<void(const QString&)> registro;
};

// The teacher's end of the exchange: serves the questionnaire to the clients that give the
// access code and stores the results they send. One thread, event-driven. On Linux the
// connections are plain descriptors in one epoll set that Qt's event loop watches, so a class
// of thousands costs no socket object, buffer or notifier per client; elsewhere (Windows) each
// is a Qt socket. Either way each connection's phases are its MacchinaConnessione's.
class ServerQuadrivo : public QObject
{
    Q_OBJECT

  public:
    explicit ServerQuadrivo(ConfigurazioneServer configurazione, QObject* parent = nullptr);
    ~ServerQuadrivo() override;

    // Opens the results store and starts listening. Returns the port (useful with port 0), or 0
    // with a message for the teacher in `errore`.
    quint16 ascolta(const QHostAddress& indirizzo, quint16 porta, QString* errore = nullptr);

    // Writes what is still pending and stops listening. Also done by the destructor.
    void chiudi();

    int connessioni_aperte() const { return int(connessioni_.size()); }

    // What the students type in the server box to reach this server, as "host:port": this PC's
    // network addresses, or the one it listens on. Known once it listens.
    QStringList indirizzi_per_gli_studenti() const { return per_gli_studenti_; }

    // The PCs as their statuses tell.
    const TabellaPc& pc() const { return pc_; }
    // The clock the table's times are on.
    qint64 orologio_ms() const { return adesso(); }
    // Every client whose test still runs ends it at its next status; `chi` goes in the log.
    void termina_per_tutti(const QString& chi);

  signals:
    void questionario_inviato(const QString& indirizzo);
    void kill_inviato(const QString& indirizzo);
    void esito_registrato(const QString& nome);
    void messaggio_scartato(const QString& motivo);
    void connessione_chiusa();
    void stato_ricevuto();

  private:
    // A client's connection: its phases are the machine's, its socket is here.
    struct Connessione
    {
        Connessione(const RegoleConnessione& regole, qint64 ora) : macchina(regole, ora) {}
        quint32 numero = 0; // tells this connection from a later one on the same descriptor
        QString indirizzo;
        quint16 porta = 0;
        MacchinaConnessione macchina;
        // What the kernel could not take at once: shares the server's reply, never a copy.
        Testo uscita;
        qsizetype inviati = 0;
        bool osservata = false;    // in the epoll set
        bool in_scrittura = false; // watched for room to write as well
    };
    // A connection named so that it is not mistaken for a later one on the same descriptor.
    struct Riferimento
    {
        int descrittore = -1;
        quint32 numero = 0;
    };
    struct EsitoInCoda
    {
        Riferimento connessione;
        EsitoRegistrato esito;
    };

    // The socket side, one file per platform (ascolto_epoll.cpp on Linux, ascolto_qt.cpp
    // elsewhere); everything else is shared. A connection is named by an int: its descriptor
    // on Linux, a number of the server's own elsewhere.
    void prepara_rete();
    bool rete_pronta(QString* errore) const;
    // Takes over the bound listener: from here connections are accepted by the server.
    bool segui_ascolto(QString* errore);
    void lascia_ascolto();
    // Closes every connection's socket at the end.
    void libera_rete();
    // Closes the sending side once everything has gone; false when it could not.
    bool chiudi_invio(int descrittore);
    void chiudi_presa(int descrittore);
    void eventi_rete();
    void accetta();
    // The caps, the same on every platform. Past the open connections' cap accepting pauses;
    // true then. A connection from an address over its cap is not taken (false); one that is
    // taken is counted.
    bool al_massimo();
    bool ammetti(const QString& indirizzo);
    void nuova_connessione(int descrittore, const QString& indirizzo, quint16 porta);
    void leggi(int descrittore);
    void scrivibile(int descrittore);
    // Does what the connection's machine asks.
    void esegui(int descrittore, const Passo& passo);
    void controlla_scadenze();
    qint64 adesso() const { return orologio_.elapsed() + 1; } // never 0
    Connessione* trova(const Riferimento& r);
    // The client closed or reset its end.
    void chiusa_dal_client(int descrittore);
    // Closes the descriptor at once and forgets the connection.
    void chiudi_connessione(int descrittore);
    // Sends what the kernel takes now and keeps the rest for later; true when nothing is left
    // to send (all gone, or the connection failed and nothing more can go).
    // A connection with something left to send is closed once it has gone.
    bool invia(int descrittore, Connessione& c, const Testo& dati);
    bool continua_invio(int descrittore, Connessione& c);
    // Puts the descriptor in the epoll set, or changes what it is watched for.
    bool osserva(int descrittore, Connessione& c, bool anche_scrittura);
    void rispondi(int descrittore, Connessione& c, bool kill, bool forse_esiti);
    void scarta(int descrittore, Connessione& c, const QString& motivo, bool sempre_da_conservare);
    void registra(int descrittore, Connessione& c, const AnalisiEsiti& a);
    // Statuses in datagrams on the same port: no connection to accept, read and close for each.
    void apri_stati(const QHostAddress& indirizzo, quint16 porta);
    void datagrammi_stato();
    // Files a status in the table; the reply it gets, or nothing when it was not taken.
    std::optional<RispostaStato> registra_stato(const MessaggioStato& s, const QString& indirizzo);
    void scrivi_esiti();
    void scrivi_scaricamenti();
    void annota(const QString& riga) const;
    // A per-connection event: written once per address, kind and period, then only counted.
    void annota_evento(const QString& indirizzo, const QString& tipo, const QString& riga);
    void scrivi_riassunto();
    void sospendi_accettazione();
    void accetta_di_nuovo();
    // Checks that the results file is still the one opened; rewrites it when it is not.
    bool file_al_suo_posto();

    ConfigurazioneServer config_;
    RegoleConnessione regole_;
    Testo questionario_cifrato_;
    Testo kill_cifrato_;
    Testo conferma_cifrata_;
    Testo stato_ok_cifrato_;
    Testo stato_fine_cifrato_;
    TabellaPc pc_;
    ArchivioEsiti archivio_;
    DescrizioneQuestionario descrizione_; // stored with each result for the central database
    QTcpServer* ascoltatore_ = nullptr;   // binds and listens; the accepting is done here
    int descrittore_ascolto_ = -1;
    QStringList per_gli_studenti_;
    QUdpSocket* stati_ = nullptr; // the PCs' statuses, when the port could be bound for them
    // Datagrams from each address in the current second, for the per-address cap.
    QHash<QString, int> stati_per_indirizzo_;
    qint64 secondo_stati_ = -1;
    int epoll_ = -1;
    QSocketNotifier* notifica_epoll_ = nullptr;
#ifndef Q_OS_LINUX
    // Each connection's Qt socket, by the number that names the connection.
    std::unordered_map<int, QTcpSocket*> prese_;
    int ultima_presa_ = 0;
#endif
    quint32 ultimo_numero_ = 0;
    // By descriptor. Node-based, so a reference to a connection survives the arrival of others.
    std::unordered_map<int, Connessione> connessioni_;
    QList<EsitoInCoda> esiti_in_coda_;
    QList<Scartato> scartati_in_coda_;
    QList<Scaricamento> scaricamenti_in_coda_;
    QHash<QString, qint64> non_conservati_in_coda_;
    QHash<QString, int> per_indirizzo_;    // open connections
    QHash<QString, int> scartati_salvati_; // refused messages kept whole
    int scartati_salvati_in_tutto_ = 0;
    RegistroRiassunto riassunto_;
    QTimer* timer_riassunto_ = nullptr;
    QTimer* timer_scadenze_ = nullptr;
    QElapsedTimer orologio_;
    bool in_pausa_ = false;
    bool avviso_blocco_dato_ = false;
    QTimer* timer_esiti_ = nullptr;
    QTimer* timer_stati_ = nullptr;
    QTimer* timer_scaricamenti_ = nullptr;
};
