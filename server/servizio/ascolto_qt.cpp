#include "server/servizio/server_quadrivo.h"

#include "server/servizio/indirizzo.h"

#include <QtGlobal>

// The listener's sockets where there is no epoll (Windows): one Qt socket a connection, driven
// by the same machine and the same caps as on Linux.
#ifndef Q_OS_LINUX
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

void ServerQuadrivo::prepara_rete() {}

bool ServerQuadrivo::rete_pronta(QString*) const
{
    return true;
}

bool ServerQuadrivo::segui_ascolto(QString*)
{
    // Qt accepts; what it has accepted is taken here at once, so that the caps below decide.
    ascoltatore_->setMaxPendingConnections(256);
    connect(ascoltatore_, &QTcpServer::newConnection, this, &ServerQuadrivo::accetta,
            Qt::UniqueConnection);
    in_pausa_ = false;
    ascoltatore_->resumeAccepting();
    return true;
}

void ServerQuadrivo::lascia_ascolto()
{
    // Qt's pause reaches for the socket: only while it is still listening.
    if (ascoltatore_ && ascoltatore_->isListening()) ascoltatore_->pauseAccepting();
}

void ServerQuadrivo::libera_rete()
{
    for (const auto& [numero, presa] : prese_) {
        presa->disconnect(this);
        presa->abort();
        delete presa;
    }
    prese_.clear();
    connessioni_.clear();
}

void ServerQuadrivo::sospendi_accettazione()
{
    // Backpressure: Qt keeps what it has accepted, the system's queue holds the others.
    in_pausa_ = true;
    if (ascoltatore_->isListening()) ascoltatore_->pauseAccepting();
}

void ServerQuadrivo::accetta_di_nuovo()
{
    if (!in_pausa_ || !ascoltatore_ || !ascoltatore_->isListening() ||
        int(connessioni_.size()) >= config_.massimo_connessioni)
        return;
    in_pausa_ = false;
    ascoltatore_->resumeAccepting();
    // What Qt accepted meanwhile is announced no more: taken in the next turn.
    QTimer::singleShot(0, this, [this] {
        if (!in_pausa_) accetta();
    });
}

void ServerQuadrivo::accetta()
{
    // A bounded batch a turn, so the connections already open get their turn as well.
    for (int i = 0; i < 256; ++i) {
        if (al_massimo()) return;
        QTcpSocket* presa = ascoltatore_ ? ascoltatore_->nextPendingConnection() : nullptr;
        if (!presa) return;
        const QString indirizzo = indirizzo_scritto(presa->peerAddress());
        const quint16 porta = presa->peerPort();
        if (!ammetti(indirizzo)) {
            presa->abort();
            presa->deleteLater();
            continue;
        }
        do {
            if (++ultima_presa_ <= 0) ultima_presa_ = 1;
        } while (prese_.count(ultima_presa_));
        const int numero = ultima_presa_;
        prese_[numero] = presa;
        // The end of the stream and a reset show up as the end of what can be read.
        connect(presa, &QTcpSocket::readyRead, this, [this, numero] { leggi(numero); });
        connect(presa, &QTcpSocket::disconnected, this, [this, numero] { leggi(numero); });
        connect(presa, &QTcpSocket::errorOccurred, this, [this, numero] { leggi(numero); });
        connect(presa, &QTcpSocket::bytesWritten, this, [this, numero] { scrivibile(numero); });
        nuova_connessione(numero, indirizzo, porta);
    }
}

bool ServerQuadrivo::osserva(int, Connessione& c, bool anche_scrittura)
{
    c.osservata = true;
    c.in_scrittura = anche_scrittura;
    return true;
}

void ServerQuadrivo::leggi(int descrittore)
{
    // At most this much a turn, so one fast sender cannot hold the loop; the rest comes next.
    for (int giro = 0; giro < 16; ++giro) {
        const auto it = connessioni_.find(descrittore);
        const auto presa = prese_.find(descrittore);
        if (it == connessioni_.end() || presa == prese_.end()) return;
        const QByteArray blocco = presa->second->read(4096);
        if (!blocco.isEmpty()) {
            esegui(descrittore, it->second.macchina.ricevuti(blocco, adesso()));
            continue;
        }
        if (presa->second->state() != QAbstractSocket::ConnectedState)
            chiusa_dal_client(descrittore);
        return;
    }
    const auto presa = prese_.find(descrittore);
    if (presa != prese_.end() && presa->second->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, descrittore] { leggi(descrittore); });
}

bool ServerQuadrivo::continua_invio(int descrittore, Connessione& c)
{
    const auto it = prese_.find(descrittore);
    QTcpSocket* presa = it != prese_.end() ? it->second : nullptr;
    if (presa && presa->state() == QAbstractSocket::ConnectedState) {
        // Qt keeps what the system cannot take at once and sends it as room comes.
        if (c.inviati < c.uscita.size()) {
            presa->write(c.uscita.constData() + c.inviati, c.uscita.size() - c.inviati);
            c.inviati = c.uscita.size();
        }
        presa->flush();
        if (presa->state() == QAbstractSocket::ConnectedState && presa->bytesToWrite() > 0) {
            osserva(descrittore, c, true);
            return false;
        }
    }
    c.uscita.clear();
    c.inviati = 0;
    osserva(descrittore, c, false);
    return true;
}

void ServerQuadrivo::scrivibile(int descrittore)
{
    const auto it = connessioni_.find(descrittore);
    if (it == connessioni_.end() || !it->second.in_scrittura) return;
    if (continua_invio(descrittore, it->second)) chiudi_connessione(descrittore);
}

bool ServerQuadrivo::chiudi_invio(int descrittore)
{
    const auto it = prese_.find(descrittore);
    if (it == prese_.end()) return false;
    QTcpSocket* presa = it->second;
    presa->flush();
    if (presa->bytesToWrite() > 0 || presa->state() != QAbstractSocket::ConnectedState)
        return false;
    // Qt's sockets have no half-close of their own: the system's, on the socket Qt holds.
#ifdef Q_OS_WIN
    return ::shutdown(SOCKET(presa->socketDescriptor()), SD_SEND) == 0;
#else
    return ::shutdown(int(presa->socketDescriptor()), SHUT_WR) == 0;
#endif
}

void ServerQuadrivo::chiudi_presa(int descrittore)
{
    const auto it = prese_.find(descrittore);
    if (it == prese_.end()) return;
    QTcpSocket* presa = it->second;
    prese_.erase(it);
    presa->disconnect(this);
    // Everything sent: a plain close, as on Linux; otherwise what is left is given up.
    if (presa->bytesToWrite() > 0)
        presa->abort();
    else
        presa->close();
    presa->deleteLater();
}
#endif
