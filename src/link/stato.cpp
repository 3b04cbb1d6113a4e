#include "link/stato.h"

#include "scramble/cripto.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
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
    inviato_ = *in_attesa_;
    in_attesa_.reset();
    risposto_ = false;
    inviato_.nonce.clear();
    if (!chiave_ordini_.isEmpty() && (ordini_visti_ || (!server_antico_ && !classico_prossimo_))) {
        quint64 n = QRandomGenerator::system()->generate64();
        inviato_.nonce = QByteArray::number(n, 16).rightJustified(16, '0');
    }
    Testo cifrato = componi_stato(inviato_);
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
    OrdineStato o;
    // Bounded: the reply is short, anything longer is not it.
    for (int n = 0; n < 8 && socket_->hasPendingDatagrams() && o.risposta == RispostaStato::Nessuna;
         ++n) {
        Testo chiaro = socket_->receiveDatagram(massimo_byte_risposta + 1).data();
        cripto_testo(chiaro, chiave_);
        if (!inviato_.nonce.isEmpty()) {
            // Only the order made for this very status, with this test's key, counts.
            o = analizza_ordine(chiaro, inviato_, chiave_ordini_);
            if (o.risposta != RispostaStato::Nessuna) ordini_visti_ = true;
        } else {
            o.risposta = analizza_risposta_stato(chiaro);
            // A plain end is taken only from a server that never showed it knows orders.
            if (o.risposta != RispostaStato::Nessuna && !chiave_ordini_.isEmpty()) {
                if (ordini_visti_ && o.risposta == RispostaStato::Fine)
                    o.risposta = RispostaStato::Ok;
                if (!ordini_visti_) server_antico_ = true;
            }
        }
    }
    if (o.risposta == RispostaStato::Nessuna) return;
    risposto_ = true;
    chiudi();
    if (o.extra_s > 0) emit tempo_concesso(o.extra_s);
    if (o.risposta == RispostaStato::Fine) emit fine_ordinata();
}

void InvioStato::chiudi()
{
    if (!socket_) return;
    scadenza_->stop();
    QUdpSocket* s = std::exchange(socket_, nullptr);
    // A status asking for orders that got no answer may have met a server from before them:
    // the next one goes plain, and if that one is answered the server keeps getting plain ones.
    if (!risposto_ && !ordini_visti_ && !server_antico_)
        classico_prossimo_ = !inviato_.nonce.isEmpty();
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    emit concluso();
    // The newest status that came meanwhile goes now.
    if (in_attesa_) QTimer::singleShot(0, this, &InvioStato::parti);
}
