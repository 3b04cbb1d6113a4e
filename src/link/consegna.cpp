#include "link/consegna.h"

#include "scramble/cripto.h"

#include <QFile>
#include <QTcpSocket>

Consegna::Consegna(int chiave, QObject* parent) : QObject(parent), chiave_(chiave)
{
    setObjectName(QStringLiteral("winProva"));
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &Consegna::connesso);
    connect(socket_, &QTcpSocket::readyRead, this, &Consegna::leggi);
    // The reply is taken and the socket closed at its first piece, so a peer that closes its end
    // while this socket is still open has not acknowledged: that is a failed submission.
    connect(socket_, &QTcpSocket::errorOccurred, this, &Consegna::fallito, Qt::QueuedConnection);
}

void Consegna::invia(const QString& host, std::optional<quint16> porta, const Testo& cifrato,
                     const QString& copia)
{
    cifrato_ = cifrato;
    copia_ = copia;
    if (porta)
        socket_->connectToHost(host, *porta);
    else
        QMetaObject::invokeMethod(this, &Consegna::fallito, Qt::QueuedConnection);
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
    cripto_testo(risposta, chiave_);
    if (!copia_.isEmpty()) QFile::remove(copia_);
    copia_.clear();
    emit ricevuto(risposta);
}
