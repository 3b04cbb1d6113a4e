/*
 * Takes the PCs' statuses from a UDP socket and answers those that were filed. The first datagram
 * to arrive starts a one-shot timer, and its timeout runs leggi(), which reads what has gathered.
 * Each datagram goes through lettore_, which yields a status or a refusal; a status goes to
 * uso_.registra, and the reply, if there is one, goes back to the sender scrambled with the
 * reader's own key.
 */
#include "server/servizio/ricezione_stati.h"

#include "server/servizio/indirizzo.h"

#include "scramble/cripto.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <utility>

namespace {

Testo cifrato(Testo testo, int chiave)
{
    cripto_testo(testo, chiave);
    return testo;
}

} // namespace

RicezioneStati::RicezioneStati(int chiave, int massimo_per_indirizzo, int raccolta_ms, Uso uso,
                               QObject* parent)
    : QObject(parent), lettore_(chiave, massimo_per_indirizzo), uso_(std::move(uso)),
      chiave_(chiave)
{
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(raccolta_ms);
    connect(timer_, &QTimer::timeout, this, &RicezioneStati::leggi);
}

void RicezioneStati::apri(const QHostAddress& indirizzo, quint16 porta)
{
    // A second call rebinds: the old socket is gone before the new one asks for what may be the
    // same port.
    chiudi();
    auto* u = new QUdpSocket(this);
    if (!u->bind(indirizzo, porta)) {
        uso_.annota(QStringLiteral("stati dei PC non disponibili (%1): la pagina li vedrà solo "
                                   "alla consegna")
                        .arg(u->errorString()));
        delete u;
        return;
    }
    presa_ = u;
    // Until they are read Qt stops watching the socket, and an idle server never wakes.
    presa_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    connect(presa_, &QUdpSocket::readyRead, this, [this] {
        // A running timer is not restarted, or a steady stream of datagrams would put the reading
        // off for as long as it lasted.
        if (!timer_->isActive()) timer_->start();
    });
}

void RicezioneStati::chiudi()
{
    // presa_ is null from here on, so a timer still running finds no socket in leggi() and reads
    // nothing.
    delete std::exchange(presa_, nullptr);
}

void RicezioneStati::leggi()
{
    // Bounded per turn, so downloads and results get theirs; the rest wakes the loop again.
    for (int n = 0; n < 4096 && presa_ && presa_->hasPendingDatagrams(); ++n) {
        // One byte past the limit: a datagram that is too long shows as such instead of being cut
        // to exactly massimo_byte_stato.
        const QNetworkDatagram d = presa_->receiveDatagram(massimo_byte_stato + 1);
        if (!d.isValid()) break;
        const QString indirizzo = indirizzo_scritto(d.senderAddress());
        const PassoStato p = lettore_.leggi(d.data(), indirizzo, uso_.adesso());
        switch (p.cosa) {
        case PassoStato::Cosa::TroppoFrequenti:
            uso_.evento(indirizzo, QStringLiteral("stati troppo frequenti"),
                        QStringLiteral("%1 manda stati troppo spesso: ignorati").arg(indirizzo));
            continue;
        case PassoStato::Cosa::Scartato:
            uso_.evento(indirizzo, QStringLiteral("stato scartato"),
                        QStringLiteral("stato di %1 scartato: %2").arg(indirizzo, p.motivo));
            continue;
        case PassoStato::Cosa::Stato:
            break;
        }
        if (const auto r = uso_.registra(p.stato, indirizzo))
            presa_->writeDatagram(cifrato(*r, chiave_), d.senderAddress(), d.senderPort());
    }
}
