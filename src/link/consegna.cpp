#include "link/consegna.h"

#include "scramble/cripto.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

Consegna::Consegna(int chiave, QObject* parent) : QObject(parent), chiave_(chiave)
{
    setObjectName(QStringLiteral("winProva"));
    socket_ = new QTcpSocket(this);
    riprova_ = new QTimer(this);
    riprova_->setSingleShot(true);
    connect(riprova_, &QTimer::timeout, this, &Consegna::tenta);
    connect(socket_, &QTcpSocket::connected, this, &Consegna::connesso);
    connect(socket_, &QTcpSocket::readyRead, this, &Consegna::leggi);
    // The reply is taken and the socket closed at its first piece, so a peer that closes its end
    // while this socket is still open has not acknowledged: that is a failed submission. The
    // failure is handled from the event loop, tagged with its try, so that a late error of an
    // earlier try never counts against the next one.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        QMetaObject::invokeMethod(
            this, [this, n = tentativi_] { tentativo_fallito(n); }, Qt::QueuedConnection);
    });
}

void Consegna::invia(const QString& host, std::optional<quint16> porta, const Testo& cifrato,
                     const QString& copia)
{
    cifrato_ = cifrato;
    copia_ = copia;
    host_ = host;
    porta_ = porta;
    tenta();
}

void Consegna::imposta_riprova(int minimo_ms, int variazione_ms)
{
    riprova_minimo_ms_ = minimo_ms;
    riprova_variazione_ms_ = variazione_ms;
}

void Consegna::tenta()
{
    if (consegnato_) return;
    ++tentativi_;
    socket_->abort();
    if (porta_)
        socket_->connectToHost(host_, *porta_);
    else
        QMetaObject::invokeMethod(
            this, [this, n = tentativi_] { tentativo_fallito(n); }, Qt::QueuedConnection);
}

void Consegna::tentativo_fallito(int tentativo)
{
    if (consegnato_ || tentativo != tentativi_) return;
    socket_->abort();
    // Without a port no later try can do better; otherwise the same bytes go again later.
    if (porta_)
        riprova_->start(riprova_minimo_ms_ +
                        int(QRandomGenerator::global()->bounded(riprova_variazione_ms_ + 1)));
    if (tentativo == 1) emit fallito();
}

void Consegna::svuota(int attesa_ms)
{
    if (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesToWrite() > 0)
        socket_->waitForBytesWritten(attesa_ms);
}

void Consegna::connesso()
{
    socket_->write(cifrato_);
}

void Consegna::leggi()
{
    Testo risposta = socket_->readAll();
    // Closed before anyone opens a dialog, so later pieces of the reply raise no second one.
    socket_->close();
    consegnato_ = true;
    riprova_->stop();
    cripto_testo(risposta, chiave_);
    if (!copia_.isEmpty()) QFile::remove(copia_);
    copia_.clear();
    emit ricevuto(risposta);
}
