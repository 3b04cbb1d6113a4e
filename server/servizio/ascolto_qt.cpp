#include "server/servizio/ascolto_qt.h"

#ifndef Q_OS_LINUX
#include "server/servizio/indirizzo.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

AscoltoQt::AscoltoQt(DestinatarioAscolto& destinatario) : destinatario_(destinatario) {}

AscoltoQt::~AscoltoQt()
{
    for (const auto& [numero, p] : prese_) {
        p.socket->disconnect(this);
        p.socket->abort();
        delete p.socket;
    }
}

bool AscoltoQt::segui(QTcpServer* ascoltatore, QString*)
{
    ascoltatore_ = ascoltatore;
    ascoltatore_->setMaxPendingConnections(256);
    connect(ascoltatore_, &QTcpServer::newConnection, this, &AscoltoQt::accetta,
            Qt::UniqueConnection);
    in_pausa_ = false;
    ascoltatore_->resumeAccepting();
    return true;
}

void AscoltoQt::lascia()
{
    // Qt's pause reaches for the socket: only while it is still listening.
    if (ascoltatore_ && ascoltatore_->isListening()) ascoltatore_->pauseAccepting();
    in_pausa_ = false;
}

bool AscoltoQt::in_ascolto() const
{
    return ascoltatore_ && ascoltatore_->isListening();
}

void AscoltoQt::sospendi()
{
    in_pausa_ = true;
    if (ascoltatore_->isListening()) ascoltatore_->pauseAccepting();
}

void AscoltoQt::riprendi()
{
    if (!in_pausa_ || !in_ascolto()) return;
    in_pausa_ = false;
    ascoltatore_->resumeAccepting();
    // What Qt accepted meanwhile is announced no more: taken in the next turn.
    QTimer::singleShot(0, this, [this] {
        if (!in_pausa_) accetta();
    });
}

void AscoltoQt::accetta()
{
    // A bounded batch a turn, so the connections already open get their turn as well.
    for (int i = 0; i < 256; ++i) {
        if (destinatario_.al_massimo()) return;
        QTcpSocket* socket = ascoltatore_ ? ascoltatore_->nextPendingConnection() : nullptr;
        if (!socket) return;
        const QString indirizzo = indirizzo_scritto(socket->peerAddress());
        const quint16 porta = socket->peerPort();
        if (!destinatario_.ammetti(indirizzo)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        do {
            if (++ultima_presa_ <= 0) ultima_presa_ = 1;
        } while (prese_.count(ultima_presa_));
        const int numero = ultima_presa_;
        prese_[numero].socket = socket;
        // The end of the stream and a reset show up as the end of what can be read.
        connect(socket, &QTcpSocket::readyRead, this, [this, numero] { leggi(numero); });
        connect(socket, &QTcpSocket::disconnected, this, [this, numero] { leggi(numero); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, numero] { leggi(numero); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, numero] { scrivibile(numero); });
        destinatario_.nuova_connessione(numero, indirizzo, porta);
    }
}

void AscoltoQt::leggi(int presa)
{
    // At most this much a turn, so one fast sender cannot hold the loop; the rest comes next.
    for (int giro = 0; giro < 16; ++giro) {
        const auto it = prese_.find(presa);
        if (it == prese_.end()) return;
        const QByteArray blocco = it->second.socket->read(4096);
        if (!blocco.isEmpty()) {
            destinatario_.ricevuti(presa, blocco);
            continue;
        }
        if (it->second.socket->state() != QAbstractSocket::ConnectedState)
            destinatario_.chiusa_dal_client(presa);
        return;
    }
    const auto it = prese_.find(presa);
    if (it != prese_.end() && it->second.socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, presa] { leggi(presa); });
}

bool AscoltoQt::invia(int presa, const Testo& dati)
{
    const auto it = prese_.find(presa);
    if (it == prese_.end()) return true;
    it->second.uscita = dati;
    it->second.inviati = 0;
    return continua_invio(presa, it->second);
}

bool AscoltoQt::continua_invio(int, Presa& p)
{
    QTcpSocket* socket = p.socket;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // Qt keeps what the system cannot take at once and sends it as room comes.
        if (p.inviati < p.uscita.size()) {
            socket->write(p.uscita.constData() + p.inviati, p.uscita.size() - p.inviati);
            p.inviati = p.uscita.size();
        }
        socket->flush();
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
            p.in_scrittura = true;
            return false;
        }
    }
    p.uscita.clear();
    p.inviati = 0;
    p.in_scrittura = false;
    return true;
}

void AscoltoQt::scrivibile(int presa)
{
    const auto it = prese_.find(presa);
    if (it == prese_.end() || !it->second.in_scrittura) return;
    if (continua_invio(presa, it->second)) destinatario_.inviato(presa);
}

bool AscoltoQt::chiudi_invio(int presa)
{
    const auto it = prese_.find(presa);
    if (it == prese_.end()) return false;
    QTcpSocket* socket = it->second.socket;
    socket->flush();
    if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState)
        return false;
        // Qt's sockets have no half-close of their own: the system's, on the socket Qt holds.
#ifdef Q_OS_WIN
    return ::shutdown(SOCKET(socket->socketDescriptor()), SD_SEND) == 0;
#else
    return ::shutdown(int(socket->socketDescriptor()), SHUT_WR) == 0;
#endif
}

void AscoltoQt::chiudi(int presa)
{
    const auto it = prese_.find(presa);
    if (it == prese_.end()) return;
    QTcpSocket* socket = it->second.socket;
    prese_.erase(it);
    socket->disconnect(this);
    // Everything sent: a plain close, as on Linux; otherwise what is left is given up.
    if (socket->bytesToWrite() > 0)
        socket->abort();
    else
        socket->close();
    socket->deleteLater();
}
#endif
