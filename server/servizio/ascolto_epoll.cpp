#include "server/servizio/server_quadrivo.h"

#include "server/servizio/indirizzo.h"

#include <QtGlobal>

// The listener's sockets on Linux: plain descriptors in one epoll set.
#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The address as the log and the store write it: IPv4 also when it came over an IPv6 socket.
QString indirizzo_da(const sockaddr_storage& a, quint16& porta)
{
    char testo[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        porta = ntohs(v4->sin_port);
        if (::inet_ntop(AF_INET, &v4->sin_addr, testo, sizeof testo))
            return QString::fromLatin1(testo);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        porta = ntohs(v6->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) &&
            ::inet_ntop(AF_INET, v6->sin6_addr.s6_addr + 12, testo, sizeof testo))
            return QString::fromLatin1(testo);
    }
    return indirizzo_scritto(QHostAddress(reinterpret_cast<const sockaddr*>(&a)));
}

// What the epoll set carries for a descriptor: the connection's number beside it, so that an
// event for a connection closed earlier in the same turn is not taken for a newer one. The
// listening socket has number 0.
quint64 chiave_epoll(int descrittore, quint32 numero)
{
    return (quint64(numero) << 32) | quint32(descrittore);
}

} // namespace

void ServerQuadrivo::prepara_rete()
{
    // Every connection in one epoll set, and Qt's loop watches only the set: a class of
    // thousands costs the loop one descriptor, and a turn costs what is ready, not what is open.
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ >= 0) {
        notifica_epoll_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
        connect(notifica_epoll_, &QSocketNotifier::activated, this, &ServerQuadrivo::eventi_rete);
    }
}

bool ServerQuadrivo::rete_pronta(QString* errore) const
{
    if (epoll_ >= 0) return true;
    if (errore)
        *errore = QStringLiteral("non riesco a preparare la rete: %1").arg(qt_error_string(errno));
    return false;
}

bool ServerQuadrivo::segui_ascolto(QString* errore)
{
    // Qt binds and listens; connections are accepted here, with their address at hand, so that
    // a PC over its cap costs an accept and a close, and the cap on open connections can leave
    // the others in the kernel's queue.
    ascoltatore_->pauseAccepting();
    descrittore_ascolto_ = int(ascoltatore_->socketDescriptor());
    in_pausa_ = false;
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = chiave_epoll(descrittore_ascolto_, 0);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, descrittore_ascolto_, &ev) != 0) {
        if (errore)
            *errore = QStringLiteral("non riesco ad ascoltare: %1").arg(qt_error_string(errno));
        descrittore_ascolto_ = -1;
        ascoltatore_->close();
        return false;
    }
    return true;
}

void ServerQuadrivo::lascia_ascolto()
{
    if (descrittore_ascolto_ >= 0)
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descrittore_ascolto_, nullptr);
    descrittore_ascolto_ = -1;
}

void ServerQuadrivo::libera_rete()
{
    for (const auto& [descrittore, c] : connessioni_)
        ::close(descrittore);
    connessioni_.clear();
    delete notifica_epoll_;
    if (epoll_ >= 0) ::close(epoll_);
}

void ServerQuadrivo::sospendi_accettazione()
{
    // Backpressure: the others wait in the kernel's queue until a connection closes.
    in_pausa_ = true;
    epoll_event ev = {};
    ev.events = 0;
    ev.data.u64 = chiave_epoll(descrittore_ascolto_, 0);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, descrittore_ascolto_, &ev);
}

void ServerQuadrivo::accetta_di_nuovo()
{
    if (!in_pausa_ || descrittore_ascolto_ < 0 ||
        int(connessioni_.size()) >= config_.massimo_connessioni)
        return;
    in_pausa_ = false;
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = chiave_epoll(descrittore_ascolto_, 0);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, descrittore_ascolto_, &ev);
}

void ServerQuadrivo::eventi_rete()
{
    // Level-triggered: what is left for later is reported again in the next turn.
    epoll_event eventi[256];
    const int n = ::epoll_wait(epoll_, eventi, 256, 0);
    for (int i = 0; i < n; ++i) {
        const int descrittore = int(quint32(eventi[i].data.u64));
        const Riferimento r{descrittore, quint32(eventi[i].data.u64 >> 32)};
        if (r.numero == 0) {
            if (descrittore == descrittore_ascolto_ && !in_pausa_) accetta();
            continue;
        }
        if ((eventi[i].events & EPOLLOUT) && trova(r)) scrivibile(descrittore);
        // A hang-up or an error shows up as the end of the stream or a failed read.
        if ((eventi[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && trova(r)) leggi(descrittore);
    }
}

void ServerQuadrivo::accetta()
{
    // A bounded batch a turn, so the connections already open get their turn as well.
    for (int i = 0; i < 256; ++i) {
        if (al_massimo()) return;
        sockaddr_storage a = {};
        socklen_t l = sizeof a;
        const int descrittore = ::accept4(descrittore_ascolto_, reinterpret_cast<sockaddr*>(&a), &l,
                                          SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descrittore < 0) {
            const int e = errno;
            if (e == EAGAIN || e == EWOULDBLOCK) return;
            // A connection that failed while it waited: the next one is fine.
            if (e == EINTR || e == ECONNABORTED || e == EPROTO || e == ENETDOWN ||
                e == ENOPROTOOPT || e == EHOSTDOWN || e == ENONET || e == EHOSTUNREACH ||
                e == EOPNOTSUPP || e == ENETUNREACH)
                continue;
            // Out of descriptors or memory: wait for a connection to close, or a moment.
            annota_evento(QString(), QStringLiteral("errore nell'accettare una connessione"),
                          QStringLiteral("errore nell'accettare una connessione: %1")
                              .arg(qt_error_string(e)));
            sospendi_accettazione();
            QTimer::singleShot(100, this, &ServerQuadrivo::accetta_di_nuovo);
            return;
        }
        quint16 porta = 0;
        const QString indirizzo = indirizzo_da(a, porta);
        if (!ammetti(indirizzo)) {
            ::close(descrittore);
            continue;
        }
        nuova_connessione(descrittore, indirizzo, porta);
    }
}

bool ServerQuadrivo::osserva(int descrittore, Connessione& c, bool anche_scrittura)
{
    if (c.osservata && c.in_scrittura == anche_scrittura) return true;
    epoll_event ev = {};
    ev.events = EPOLLIN | (anche_scrittura ? EPOLLOUT : 0u);
    ev.data.u64 = chiave_epoll(descrittore, c.numero);
    if (::epoll_ctl(epoll_, c.osservata ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descrittore, &ev) != 0)
        return false;
    c.osservata = true;
    c.in_scrittura = anche_scrittura;
    return true;
}

void ServerQuadrivo::leggi(int descrittore)
{
    char blocco[4096];
    // At most this much a turn, so one fast sender cannot hold the loop; the rest comes next.
    for (int giro = 0; giro < 16; ++giro) {
        const auto it = connessioni_.find(descrittore);
        if (it == connessioni_.end()) return;
        const ssize_t n = ::recv(descrittore, blocco, sizeof blocco, 0);
        if (n > 0) {
            esegui(descrittore,
                   it->second.macchina.ricevuti(Testo(blocco, qsizetype(n)), adesso()));
            if (size_t(n) < sizeof blocco) return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        chiusa_dal_client(descrittore); // end of stream, or reset
        return;
    }
}

bool ServerQuadrivo::continua_invio(int descrittore, Connessione& c)
{
    for (int giro = 0; giro < 64 && c.inviati < c.uscita.size(); ++giro) {
        const ssize_t n = ::send(descrittore, c.uscita.constData() + c.inviati,
                                 size_t(c.uscita.size() - c.inviati), MSG_NOSIGNAL);
        if (n > 0) {
            c.inviati += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        c.inviati = c.uscita.size(); // the connection failed: nothing more can go
    }
    // The rest when the kernel has room.
    if (c.inviati < c.uscita.size() && osserva(descrittore, c, true)) return false;
    c.uscita.clear();
    c.inviati = 0;
    if (c.in_scrittura) osserva(descrittore, c, false);
    return true;
}

void ServerQuadrivo::scrivibile(int descrittore)
{
    const auto it = connessioni_.find(descrittore);
    if (it == connessioni_.end()) return;
    Connessione& c = it->second;
    if (c.uscita.isEmpty()) {
        osserva(descrittore, c, false);
        return;
    }
    if (continua_invio(descrittore, c)) chiudi_connessione(descrittore);
}

bool ServerQuadrivo::chiudi_invio(int descrittore)
{
    return ::shutdown(descrittore, SHUT_WR) == 0;
}

void ServerQuadrivo::chiudi_presa(int descrittore)
{
    ::close(descrittore); // which also takes it out of the epoll set
}
#endif
