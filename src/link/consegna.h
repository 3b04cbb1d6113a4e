#pragma once

#include "core/testo.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include <optional>

class QTcpSocket;

// The delivery of the scrambled results message. The rescue copy written before it leaves is
// removed once the server acknowledges, never before.
class Consegna : public QObject
{
    Q_OBJECT

public:
    // `chiave` unscrambles the server's reply.
    explicit Consegna(int chiave, QObject* parent = nullptr);

    // Sends `cifrato`; `copia` is the rescue copy's path, empty when none could be written.
    // No usable port (`porta` empty) counts as an unreachable server, reported from the event
    // loop.
    void invia(const QString& host, std::optional<quint16> porta, const Testo& cifrato,
               const QString& copia);
    // Before the program ends: a message still queued in the socket would be lost with it.
    void svuota(int attesa_ms);

    const Testo& cifrato() const { return cifrato_; }
    // The rescue copy not yet acknowledged; empty once the server has the result.
    const QString& copia() const { return copia_; }

signals:
    // The server answered: the result is stored there. `risposta` is its reply, unscrambled.
    void ricevuto(const Testo& risposta);
    // No server, or the connection failed or closed before any reply.
    void fallito();

private:
    void connesso();
    void leggi();

    int chiave_;
    QTcpSocket* socket_ = nullptr;
    Testo cifrato_;
    QString copia_;
};
