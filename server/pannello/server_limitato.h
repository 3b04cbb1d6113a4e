#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// Every connection of a page gets bounds: a request must arrive whole within `attesa_ms` of the
// connection or of the previous answer, in at most `massimo_byte`; at most `massimo_connessioni`
// open at once.
class ServerLimitato : public QTcpServer
{
  public:
    ServerLimitato(int attesa_ms, qint64 massimo_byte, int massimo_connessioni, QObject* parent)
        : QTcpServer(parent), attesa_ms_(attesa_ms), massimo_byte_(massimo_byte),
          massimo_connessioni_(massimo_connessioni)
    {
    }

  protected:
    void incomingConnection(qintptr descrittore) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descrittore)) {
            delete socket;
            return;
        }
        if (aperte_ >= massimo_connessioni_) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++aperte_;
        connect(socket, &QObject::destroyed, this, [this] { --aperte_; });
        auto* scadenza = new QTimer(socket);
        scadenza->setSingleShot(true);
        connect(scadenza, &QTimer::timeout, socket, &QAbstractSocket::abort);
        scadenza->start(attesa_ms_);
        auto letti = std::make_shared<qint64>(0);
        // Connected before the HTTP server's own slot, so it sees the bytes first.
        connect(socket, &QIODevice::readyRead, socket, [socket, letti, this] {
            *letti += socket->bytesAvailable();
            if (*letti > massimo_byte_) socket->abort();
        });
        connect(socket, &QIODevice::bytesWritten, socket, [scadenza, letti, this] {
            *letti = 0;
            scadenza->start(attesa_ms_);
        });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        addPendingConnection(socket);
    }

  private:
    int attesa_ms_;
    qint64 massimo_byte_;
    int massimo_connessioni_;
    int aperte_ = 0;
};
