#pragma once

#include "core/testo.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include <optional>

class QTcpSocket;
class QTimer;

// The delivery of the scrambled results message. The rescue copy written before it leaves is
// removed once the server acknowledges, never before. A delivery that fails is tried again in the
// background, the same bytes each time, until the server acknowledges or the program ends.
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

    // The pause before each new try: `minimo_ms` plus up to `variazione_ms` more, drawn each
    // time, so that a classroom of clients does not knock at the same instant when the server
    // comes back.
    void imposta_riprova(int minimo_ms, int variazione_ms);
    // Tries made so far, the first included.
    int tentativi() const { return tentativi_; }

    const Testo& cifrato() const { return cifrato_; }
    // The rescue copy not yet acknowledged; empty once the server has the result.
    const QString& copia() const { return copia_; }

signals:
    // The server answered: the result is stored there. `risposta` is its reply, unscrambled.
    void ricevuto(const Testo& risposta);
    // No server, or the connection failed or closed before any reply. Sent for the first try
    // only; the tries after it fail in silence.
    void fallito();

private:
    void tenta();
    void connesso();
    void leggi();
    void tentativo_fallito(int tentativo);

    int chiave_;
    QTcpSocket* socket_ = nullptr;
    Testo cifrato_;
    QString copia_;
    std::optional<quint16> porta_;
    QString host_;
    int tentativi_ = 0;
    bool consegnato_ = false;
    int riprova_minimo_ms_ = 10000;
    int riprova_variazione_ms_ = 5000;
    QTimer* riprova_ = nullptr;
};
