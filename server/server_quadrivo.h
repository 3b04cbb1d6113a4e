#pragma once

#include "core/impostazioni.h"
#include "server/archivio_esiti.h"
#include "server/questionario.h"
#include "server/uscita_centrale.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;
class QTimer;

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
    int massimo_byte = 8192;
    int massimo_connessioni = 4000;
    // Download records are written together, this often.
    int intervallo_scaricamenti_ms = 250;
    // One line per event, without the time; standard error when empty.
    std::function<void(const QString&)> registro;
};

// The teacher's end of the exchange: serves the questionnaire to the clients that give the
// access code and stores the results they send. One thread, event-driven.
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

  signals:
    void questionario_inviato(const QString& indirizzo);
    void kill_inviato(const QString& indirizzo);
    void esito_registrato(const QString& nome);
    void messaggio_scartato(const QString& motivo);
    void connessione_chiusa();

  private:
    enum class Fase {
        Attesa,        // nothing decided yet
        Esiti,         // more than ten bytes: a results message
        Registrazione, // a valid result waits for its commit
        Chiusura       // the reply is on its way; nothing more is read
    };
    struct Connessione
    {
        Fase fase = Fase::Attesa;
        QString indirizzo;
        Testo chiaro; // everything received, unscrambled
        QTimer* scadenza = nullptr;
        QTimer* quiete = nullptr;
    };
    struct EsitoInCoda
    {
        QPointer<QTcpSocket> socket;
        EsitoRegistrato esito;
    };

    void nuove_connessioni();
    void dati_pronti(QTcpSocket* socket);
    void scaduta(QTcpSocket* socket);
    void quiete_finita(QTcpSocket* socket);
    void disconnessa(QTcpSocket* socket);
    void rispondi(QTcpSocket* socket, Connessione& c, bool kill);
    void scarta(QTcpSocket* socket, Connessione& c, const QString& motivo);
    void scrivi_esiti();
    void scrivi_scaricamenti();
    void annota(const QString& riga) const;

    ConfigurazioneServer config_;
    AttesiEsiti attesi_;
    Testo questionario_cifrato_;
    Testo kill_cifrato_;
    Testo conferma_cifrata_;
    ArchivioEsiti archivio_;
    DescrizioneQuestionario descrizione_; // stored with each result for the central database
    QTcpServer* ascoltatore_ = nullptr;
    // Node-based, so a reference to a connection survives the arrival of others.
    std::unordered_map<QTcpSocket*, Connessione> connessioni_;
    QList<EsitoInCoda> esiti_in_coda_;
    QList<Scartato> scartati_in_coda_;
    QList<Scaricamento> scaricamenti_in_coda_;
    QTimer* timer_esiti_ = nullptr;
    QTimer* timer_scaricamenti_ = nullptr;
};
