#include "link/stato.h"

#include "scramble/cripto.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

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
    socket_ = new QUdpSocket(this);
    QUdpSocket* s = socket_;
    // Connected, so only the server's replies come in, and a port nobody listens on is told at
    // once instead of after the wait.
    connect(s, &QUdpSocket::connected, this, [s, cifrato] { s->write(cifrato); });
    connect(s, &QUdpSocket::readyRead, this, &InvioStato::leggi);
    // Every way an exchange ends goes through the event loop, never from inside a call here.
    connect(s, &QUdpSocket::errorOccurred, this, &InvioStato::chiudi, Qt::QueuedConnection);
    scadenza_->start(attesa_ms_);
    s->connectToHost(host_, *porta_);
}

void InvioStato::leggi()
{
    if (!socket_) return;
    RispostaStato r = RispostaStato::Nessuna;
    // Bounded: the reply is short, anything longer is not it.
    for (int n = 0; n < 8 && socket_->hasPendingDatagrams() && r == RispostaStato::Nessuna; ++n) {
        Testo chiaro = socket_->receiveDatagram(64).data();
        cripto_testo(chiaro, chiave_);
        r = analizza_risposta_stato(chiaro);
    }
    if (r == RispostaStato::Nessuna) return;
    chiudi();
    if (r == RispostaStato::Fine) emit fine_ordinata();
}

void InvioStato::chiudi()
{
    if (!socket_) return;
    scadenza_->stop();
    QUdpSocket* s = std::exchange(socket_, nullptr);
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    emit concluso();
    // The newest status that came meanwhile goes now.
    if (in_attesa_) QTimer::singleShot(0, this, &InvioStato::parti);
}
