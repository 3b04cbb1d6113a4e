#include "server/servizio/ascolto_epoll.h"

#ifdef Q_OS_LINUX
#include "server/servizio/indirizzo.h"

#include <QSocketNotifier>
#include <QTcpServer>

#include <cerrno>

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

AscoltoEpoll::AscoltoEpoll(DestinatarioAscolto& destinatario) : destinatario_(destinatario)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ >= 0) {
        notifica_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
        connect(notifica_, &QSocketNotifier::activated, this, &AscoltoEpoll::eventi);
    }
}

AscoltoEpoll::~AscoltoEpoll()
{
    for (size_t d = 0; d < prese_.size(); ++d)
        if (prese_[d].numero != 0) ::close(int(d));
    delete notifica_;
    if (epoll_ >= 0) ::close(epoll_);
}

bool AscoltoEpoll::pronto(QString* errore) const
{
    if (epoll_ >= 0) return true;
    if (errore)
        *errore = QStringLiteral("non riesco a preparare la rete: %1").arg(qt_error_string(errno));
    return false;
}

bool AscoltoEpoll::segui(QTcpServer* ascoltatore, QString* errore)
{
    // Qt binds and listens; connections are accepted here, with their address at hand, so that
    // a PC over its cap costs an accept and a close, and the cap on open connections can leave
    // the others in the kernel's queue.
    ascoltatore->pauseAccepting();
    ascolto_ = int(ascoltatore->socketDescriptor());
    in_pausa_ = false;
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = chiave_epoll(ascolto_, 0);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, ascolto_, &ev) != 0) {
        if (errore)
            *errore = QStringLiteral("non riesco ad ascoltare: %1").arg(qt_error_string(errno));
        ascolto_ = -1;
        ascoltatore->close();
        return false;
    }
    return true;
}

void AscoltoEpoll::lascia()
{
    if (ascolto_ >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, ascolto_, nullptr);
    ascolto_ = -1;
    in_pausa_ = false;
}

void AscoltoEpoll::sospendi()
{
    in_pausa_ = true;
    epoll_event ev = {};
    ev.events = 0;
    ev.data.u64 = chiave_epoll(ascolto_, 0);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, ascolto_, &ev);
}

void AscoltoEpoll::riprendi()
{
    if (!in_pausa_ || ascolto_ < 0) return;
    in_pausa_ = false;
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = chiave_epoll(ascolto_, 0);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, ascolto_, &ev);
}

AscoltoEpoll::Presa* AscoltoEpoll::trova(int presa, quint32 numero)
{
    if (presa < 0 || size_t(presa) >= prese_.size()) return nullptr;
    Presa& p = prese_[size_t(presa)];
    return p.numero != 0 && p.numero == numero ? &p : nullptr;
}

void AscoltoEpoll::eventi()
{
    // Level-triggered: what is left for later is reported again in the next turn.
    epoll_event eventi[256];
    const int n = ::epoll_wait(epoll_, eventi, 256, 0);
    for (int i = 0; i < n; ++i) {
        const int presa = int(quint32(eventi[i].data.u64));
        const quint32 numero = quint32(eventi[i].data.u64 >> 32);
        if (numero == 0) {
            if (presa == ascolto_ && !in_pausa_) accetta();
            continue;
        }
        if ((eventi[i].events & EPOLLOUT) && trova(presa, numero)) scrivibile(presa);
        // A hang-up or an error shows up as the end of the stream or a failed read.
        if ((eventi[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && trova(presa, numero))
            leggi(presa);
    }
}

void AscoltoEpoll::accetta()
{
    // A bounded batch a turn, so the connections already open get their turn as well.
    for (int i = 0; i < 256; ++i) {
        if (destinatario_.al_massimo()) return;
        sockaddr_storage a = {};
        socklen_t l = sizeof a;
        const int presa =
            ::accept4(ascolto_, reinterpret_cast<sockaddr*>(&a), &l, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (presa < 0) {
            const int e = errno;
            if (e == EAGAIN || e == EWOULDBLOCK) return;
            // A connection that failed while it waited: the next one is fine.
            if (e == EINTR || e == ECONNABORTED || e == EPROTO || e == ENETDOWN ||
                e == ENOPROTOOPT || e == EHOSTDOWN || e == ENONET || e == EHOSTUNREACH ||
                e == EOPNOTSUPP || e == ENETUNREACH)
                continue;
            destinatario_.accettazione_fallita(qt_error_string(e));
            return;
        }
        quint16 porta = 0;
        const QString indirizzo = indirizzo_da(a, porta);
        if (!destinatario_.ammetti(indirizzo)) {
            ::close(presa);
            continue;
        }
        if (size_t(presa) >= prese_.size()) prese_.resize(size_t(presa) + 1);
        if (++ultimo_numero_ == 0) ++ultimo_numero_; // 0 is the listening socket
        prese_[size_t(presa)] = Presa{};
        prese_[size_t(presa)].numero = ultimo_numero_;
        destinatario_.nuova_connessione(presa, indirizzo, porta);
    }
}

bool AscoltoEpoll::segui_connessione(int presa, QString* errore)
{
    if (presa < 0 || size_t(presa) >= prese_.size() || prese_[size_t(presa)].numero == 0)
        return true; // already closed
    Presa& p = prese_[size_t(presa)];
    if (p.osservata || osserva(presa, p, false)) return true;
    if (errore) *errore = qt_error_string(errno);
    return false;
}

bool AscoltoEpoll::osserva(int presa, Presa& p, bool anche_scrittura)
{
    if (p.osservata && p.in_scrittura == anche_scrittura) return true;
    epoll_event ev = {};
    ev.events = EPOLLIN | (anche_scrittura ? EPOLLOUT : 0u);
    ev.data.u64 = chiave_epoll(presa, p.numero);
    if (::epoll_ctl(epoll_, p.osservata ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, presa, &ev) != 0)
        return false;
    p.osservata = true;
    p.in_scrittura = anche_scrittura;
    return true;
}

void AscoltoEpoll::leggi(int presa)
{
    if (presa < 0 || size_t(presa) >= prese_.size()) return;
    const quint32 numero = prese_[size_t(presa)].numero;
    char blocco[4096];
    // At most this much a turn, so one fast sender cannot hold the loop; the rest comes next.
    for (int giro = 0; giro < 16; ++giro) {
        if (!trova(presa, numero)) return;
        const ssize_t n = ::recv(presa, blocco, sizeof blocco, 0);
        if (n > 0) {
            destinatario_.ricevuti(presa, Testo(blocco, qsizetype(n)));
            if (size_t(n) < sizeof blocco) return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        destinatario_.chiusa_dal_client(presa); // end of stream, or reset
        return;
    }
}

bool AscoltoEpoll::invia(int presa, const Testo& dati)
{
    Presa& p = prese_[size_t(presa)];
    p.uscita = dati;
    p.inviati = 0;
    return continua_invio(presa, p);
}

bool AscoltoEpoll::continua_invio(int presa, Presa& p)
{
    for (int giro = 0; giro < 64 && p.inviati < p.uscita.size(); ++giro) {
        const ssize_t n = ::send(presa, p.uscita.constData() + p.inviati,
                                 size_t(p.uscita.size() - p.inviati), MSG_NOSIGNAL);
        if (n > 0) {
            p.inviati += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        p.inviati = p.uscita.size(); // the connection failed: nothing more can go
    }
    // The rest when the kernel has room.
    if (p.inviati < p.uscita.size() && osserva(presa, p, true)) return false;
    p.uscita.clear();
    p.inviati = 0;
    if (p.in_scrittura) osserva(presa, p, false);
    return true;
}

void AscoltoEpoll::scrivibile(int presa)
{
    Presa& p = prese_[size_t(presa)];
    if (p.uscita.isEmpty()) {
        osserva(presa, p, false);
        return;
    }
    if (continua_invio(presa, p)) destinatario_.inviato(presa);
}

bool AscoltoEpoll::chiudi_invio(int presa)
{
    return ::shutdown(presa, SHUT_WR) == 0;
}

void AscoltoEpoll::chiudi(int presa)
{
    if (presa < 0 || size_t(presa) >= prese_.size() || prese_[size_t(presa)].numero == 0) return;
    prese_[size_t(presa)] = Presa{};
    ::close(presa); // which also takes it out of the epoll set
}
#endif
