#pragma once

#include "core/impostazioni.h"
#include "core/protocollo.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/uscita_centrale.h"
#include "server/questionario/questionario.h"
#include "server/rapporti/classe.h"
#include "server/rete/connessione.h"
#include "server/rete/registro.h"
#include "server/rete/registro_riassunto.h"
#include "server/servizio/ascolto.h"
#include "server/servizio/coda_esiti.h"
#include "server/servizio/destinatario_ascolto.h"
#include "server/servizio/passi_connessione.h"
#include "server/servizio/stato_pc.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <unordered_map>

class QTcpServer;
class QTimer;
class RicezioneStati;

// Why the results port could not be bound, in the teacher's words: the same text whether the
// server or serve's check before the passwords found it. `testo_sistema` is the socket's own.
QString rifiuto_ascolto(QAbstractSocket::SocketError errore, const QHostAddress& indirizzo,
                        quint16 porta, const QString& testo_sistema);

struct ConfigurazioneServer
{
    Impostazioni impostazioni;
    Questionario questionario; // prepared and free of errors
    QString nome_questionario; // stored with each result
    QString percorso_esiti = QStringLiteral("results.sqlite");
    Sincronia sincronia = Sincronia::Completa;
    // How every connection is judged: its times, the size cap, KILL to all. The server fills in
    // the key, the access code and what a result must match from the two above.
    RegoleConnessione regole;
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
    // Repeated events of one kind from one address are counted and summed up this often.
    int riassunto_ms = 60000;
    // A results file that another program keeps locked is tried again this often.
    int riprova_ms = 200;
    // The PCs' statuses: how long a silent PC is kept, and how many at most.
    OpzioniTabellaPc pc;
    // The class list's time allowances by the key of the student's name (chiave_nome), given
    // to each PC with its first status.
    QHash<QString, TempoExtra> tempo_extra;
    // Statuses that arrive within this long of each other are read together.
    int raccolta_stati_ms = 50;
    // Download records are written together, this often.
    int intervallo_scaricamenti_ms = 250;
    // One line per event, without the time; standard error when empty.
    std::function<void(const QString&)> registro;
};

// The teacher's end of the exchange: serves the questionnaire to the clients that give the
// access code and stores the results they send. One thread, event-driven. This class accepts
// and limits (open connections, per address, the connections' deadlines) and hands what each
// connection's MacchinaConnessione asks to `PassiConnessione`; the sockets are the platform's
// listener's (`Ascolto`),
// the writes to the results file the queue's (`CodaEsiti`), the status datagrams
// `RicezioneStati`'s, the log lines `Registro`'s.
class ServerQuadrivo : public QObject, private DestinatarioAscolto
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
    // One PC (PcVisto::id) gets `secondi` more, or ends its test, at its next status; `chi` goes
    // in the log and on its row. False when the table does not know it.
    bool aggiungi_tempo(const QString& id, int secondi, const QString& chi);
    bool termina_uno(const QString& id, const QString& chi);

  signals:
    void questionario_inviato(const QString& indirizzo);
    void kill_inviato(const QString& indirizzo);
    void esito_registrato(const QString& nome);
    void messaggio_scartato(const QString& motivo);
    void connessione_chiusa();
    void stato_ricevuto();

  private:
    // What the listener reports.
    bool al_massimo() override;
    bool ammetti(const QString& indirizzo) override;
    void nuova_connessione(int presa, const QString& indirizzo, quint16 porta) override;
    void ricevuti(int presa, const Testo& dati) override;
    void chiusa_dal_client(int presa) override;
    void inviato(int presa) override;
    void accettazione_fallita(const QString& errore) override;

    Connessione* trova(CodaEsiti::Biglietto b);
    void esito_scritto(CodaEsiti::Biglietto b, const EsitoRegistrato& esito, bool salvato);

    // Has what the connection's machine asks done.
    void esegui(int presa, const Passo& passo);
    void controlla_scadenze();
    qint64 adesso() const { return orologio_.elapsed() + 1; } // never 0
    // Closes the socket at once and forgets the connection.
    void chiudi_connessione(int presa);
    // Files a status in the table; the reply it gets (in clear), or nothing when it was not
    // taken.
    std::optional<Testo> registra_stato(const MessaggioStato& s, const QString& indirizzo);
    void annota(const QString& riga) const;
    // A per-connection event: written once per address, kind and period, then only counted.
    void annota_evento(const QString& indirizzo, const QString& tipo, const QString& riga);
    void scrivi_riassunto();
    void sospendi_accettazione();
    void accetta_di_nuovo();

    ConfigurazioneServer config_;
    Registro registro_;
    Testo conferma_cifrata_;
    QByteArray chiave_ordini_;
    TabellaPc pc_;
    QTcpServer* ascoltatore_ = nullptr; // binds and listens; the accepting is the listener's
    QStringList per_gli_studenti_;
    CodaEsiti* coda_ = nullptr;
    PassiConnessione* passi_ = nullptr;
    RicezioneStati* stati_ = nullptr;
    quint32 ultimo_numero_ = 0;
    // By the listener's name. Node-based, so a reference to a connection survives the arrival
    // of others.
    std::unordered_map<int, Connessione> connessioni_;
    QHash<QString, int> per_indirizzo_; // open connections
    RegistroRiassunto riassunto_;
    QTimer* timer_riassunto_ = nullptr;
    QTimer* timer_scadenze_ = nullptr;
    QElapsedTimer orologio_;
    // Declared last, so destroyed first: it closes the sockets that are still open.
    Ascolto ascolto_{*this};
};
