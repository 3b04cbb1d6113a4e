#include "link/stato.h"

#include "scramble/cripto.h"

#include <QTcpSocket>
#include <QTimer>

#include <utility>

InvioStato::InvioStato(int chiave, QObject* parent) : QObject(parent), chiave_(chiave)
{
    setObjectName(QStringLiteral("invio_stato"));
    scadenza_ = new QTimer(this);
    scadenza_->setSingleShot(true);
    connect(scadenza_, &QTimer::timeout, this, &InvioStato::chiudi);
}

void InvioStato::invia(const QString& host, std::optional<quint16> porta,
                       const MessaggioStato& stato)
{
    if (!porta || host.isEmpty()) return;
    if (senza_risposta_ >= 3 && ultimo_.isValid() && !ultimo_.hasExpired(pausa_ms_)) return;
    host_ = host;
    porta_ = porta;
    in_attesa_ = stato;
    if (!socket_) parti();
}

void InvioStato::parti()
{
    if (socket_ || !in_attesa_) return;
    Testo cifrato = componi_stato(*in_attesa_);
    in_attesa_.reset();
    cripto_testo(cifrato, chiave_);
    ricevuto_.clear();
    ultimo_.start();
    socket_ = new QTcpSocket(this);
    QTcpSocket* s = socket_;
    connect(s, &QTcpSocket::connected, this, [this, s, cifrato] {
        connesso_ = true;
        s->write(cifrato);
    });
    connect(s, &QTcpSocket::readyRead, this, &InvioStato::leggi);
    // Every way a connection ends goes through the event loop, never from inside a call here.
    connect(s, &QTcpSocket::disconnected, this, &InvioStato::chiudi, Qt::QueuedConnection);
    connect(s, &QTcpSocket::errorOccurred, this, &InvioStato::chiudi, Qt::QueuedConnection);
    scadenza_->start(attesa_ms_);
    s->connectToHost(host_, *porta_);
}

void InvioStato::leggi()
{
    if (!socket_) return;
    // Bounded: the reply is short, anything longer is not it.
    ricevuto_ += socket_->read(qMax<qint64>(0, 64 - ricevuto_.size()));
    Testo chiaro = ricevuto_;
    cripto_testo(chiaro, chiave_);
    const RispostaStato r = analizza_risposta_stato(chiaro);
    if (r == RispostaStato::Nessuna && ricevuto_.size() < 64) return;
    risposto_ = r != RispostaStato::Nessuna;
    chiudi();
    if (r == RispostaStato::Fine) emit fine_ordinata();
}

void InvioStato::chiudi()
{
    if (!socket_) return;
    scadenza_->stop();
    QTcpSocket* s = std::exchange(socket_, nullptr);
    // Taken by a server, and not answered as a status: maybe one that does not know them. A
    // server that was not there says nothing of the kind.
    if (std::exchange(risposto_, false))
        senza_risposta_ = 0;
    else if (connesso_)
        ++senza_risposta_;
    connesso_ = false;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    emit concluso();
    // The newest status that came meanwhile goes now.
    if (in_attesa_) QTimer::singleShot(0, this, &InvioStato::parti);
}
