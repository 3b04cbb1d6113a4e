#pragma once

#include "core/messaggio_stato.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

class QTcpSocket;
class QTimer;

// Sends the test's status to the server on a short connection of its own, beside the download
// and the delivery and never touching their bytes. Nothing here blocks, shows anything or
// reports a failure: a server that does not answer is as good as one that does not know statuses.
class InvioStato : public QObject
{
    Q_OBJECT

  public:
    // `chiave` scrambles the status and unscrambles the reply.
    explicit InvioStato(int chiave, QObject* parent = nullptr);

    // Sends `stato` now, or as soon as the status still on its way is done: only the newest
    // waiting status goes, the ones it replaces are stale.
    // After three statuses in a row that a server took without the reply of one that knows them,
    // one goes at most every `pausa_ms`: an older server keeps each as a refused message.
    void invia(const QString& host, std::optional<quint16> porta, const MessaggioStato& stato);
    void imposta_pausa(int ms) { pausa_ms_ = ms; }
    // A connection gets this long to connect, send and be answered.
    void imposta_attesa(int ms) { attesa_ms_ = ms; }
    bool in_corso() const { return socket_ != nullptr; }

  signals:
    // The teacher ended the test for everyone: behave as when the time limit is reached.
    void fine_ordinata();
    // One exchange is over, answered or not (for tests).
    void concluso();

  private:
    void parti();
    void leggi();
    void chiudi();

    int chiave_;
    int attesa_ms_ = 4000;
    int pausa_ms_ = 60000;
    bool connesso_ = false;
    bool risposto_ = false;
    int senza_risposta_ = 0; // statuses in a row that a server took and did not answer as one
    QElapsedTimer ultimo_;
    QTcpSocket* socket_ = nullptr;
    QTimer* scadenza_ = nullptr;
    Testo ricevuto_;
    QString host_;
    std::optional<quint16> porta_;
    std::optional<MessaggioStato> in_attesa_;
};
