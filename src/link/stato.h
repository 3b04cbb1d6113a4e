#pragma once

#include "core/messaggio_stato.h"

#include <QObject>
#include <QString>

#include <optional>

class QUdpSocket;
class QTimer;

// Sends the test's status to the server in one datagram, to the host and port of the download,
// beside the download and the delivery and never touching their bytes. Nothing here blocks,
// shows anything or reports a failure: a server that does not answer is as good as one that
// does not know statuses, and one that listens only for connections never sees them.
class InvioStato : public QObject
{
    Q_OBJECT

  public:
    // `chiave` scrambles the status and unscrambles the reply.
    explicit InvioStato(int chiave, QObject* parent = nullptr);

    // Sends `stato` now, or as soon as the status still on its way is answered or given up:
    // only the newest waiting status goes, the ones it replaces are stale.
    void invia(const QString& host, std::optional<quint16> porta, const MessaggioStato& stato);
    // The key of this test's orders (core/messaggio_stato.h): from now on each status asks for
    // an authenticated reply, and a reply that fails its check is ignored. A server that never
    // answers such a status is taken for one from before orders, and gets the classic status.
    void imposta_chiave_ordini(const QByteArray& chiave) { chiave_ordini_ = chiave; }
    // A status gets this long to be answered.
    void imposta_attesa(int ms) { attesa_ms_ = ms; }
    bool in_corso() const { return socket_ != nullptr; }

  signals:
    // The teacher ended the test (for everyone or for this PC): behave as when the time limit
    // is reached.
    void fine_ordinata();
    // The teacher has added `extra_s` seconds in all to this PC's time limit.
    void tempo_concesso(int extra_s);
    // One exchange is over, answered or not (for tests).
    void concluso();

  private:
    void parti();
    void leggi();
    void chiudi();

    int chiave_;
    int attesa_ms_ = 4000;
    QUdpSocket* socket_ = nullptr;
    QTimer* scadenza_ = nullptr;
    QString host_;
    std::optional<quint16> porta_;
    std::optional<MessaggioStato> in_attesa_;
    QByteArray chiave_ordini_;
    MessaggioStato inviato_; // the status on its way, as sent
    bool risposto_ = false;  // its reply came
    // Servers that predate orders: see imposta_chiave_ordini.
    bool ordini_visti_ = false; // an authenticated reply came once: the server knows orders
    bool classico_prossimo_ = false;
    bool server_antico_ = false;
};
