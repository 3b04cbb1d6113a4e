// A class that reports its status: N simulated PCs on 127.0.0.1 each send a status to the real
// quadrivo-server (a child process with its page) every 5 s, spread evenly, for a while, in one
// datagram each as the client does. Prints
// the server's CPU time for the statuses alone and with a class downloading and delivering beside
// them, how long the page's data request takes with every PC in it, and the server's memory.
//
//   bench_server_stato [--pc 5000] [--secondi 60] [--classe 300]

#include "core/esiti.h"
#include "core/impostazioni.h"
#include "core/messaggio_stato.h"
#include "scramble/cripto.h"
#include "server/questionario/questionario.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Works on its own copy, as cripto_testo changes the text in place. Expected replies are scrambled
// once with this and then compared byte for byte with what arrives.
Testo cifra(Testo t, int chiave)
{
    cripto_testo(t, chiave);
    return t;
}

// One short exchange: connect, send, read to the end, compare.
struct Scambio
{
    Testo invio;
    // Not owned: the text must outlive the exchange. In main it points to locals that last longer
    // than the generator.
    const Testo* atteso = nullptr;
    // How much of the message has gone out; a non-blocking send may accept only part of it.
    qsizetype inviati = 0;
    QByteArray ricevuto;
    bool connesso = false;
};

// Every exchange on one epoll set, without an event loop: the generator must cost far less than
// what it measures.
class Generatore
{
  public:
    explicit Generatore(quint16 porta) : porta_(porta) { epoll_ = ::epoll_create1(EPOLL_CLOEXEC); }
    // Closes what is still open without counting it, so a caller that wants unfinished exchanges
    // as failures must work them out first, as the phase in main does.
    ~Generatore()
    {
        for (auto& [fd, s] : aperti_)
            ::close(fd);
        ::close(epoll_);
    }

    // Starts one exchange and returns at once; gira carries it on. A socket or connection that
    // fails immediately is counted here, so an exchange ends up in riusciti or falliti, or is
    // still open.
    void avvia(const Testo& invio, const Testo* atteso)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ++falliti;
            return;
        }
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(porta_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On a non-blocking socket EINPROGRESS only means that the connection is under way. Its
        // outcome arrives later as an event.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            ++falliti;
            return;
        }
        // The descriptor is the key. The system reuses numbers after a close, which is why gira
        // erases the entry as soon as it closes the socket.
        Scambio& s = aperti_[fd];
        s = Scambio{};
        s.invio = invio;
        s.atteso = atteso;
        epoll_event ev = {};
        // The socket becomes writable when the connection is made, so EPOLLOUT is also the signal
        // to begin sending.
        ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }

    // Serves ready connections for at most `ms`.
    void gira(int ms)
    {
        epoll_event ev[256];
        // Handles at most 256 events a call; the others are reported again next time, as the set
        // is level-triggered. A negative result simply skips the loop.
        const int n = ::epoll_wait(epoll_, ev, 256, ms);
        for (int i = 0; i < n; ++i) {
            const int fd = ev[i].data.fd;
            const auto it = aperti_.find(fd);
            if (it == aperti_.end()) continue;
            Scambio& s = it->second;
            if ((ev[i].events & EPOLLOUT) && s.inviati < s.invio.size()) {
                // Resumes from the first byte not yet sent. MSG_NOSIGNAL turns a write on a closed
                // connection into an error instead of a signal that would end the program.
                const ssize_t k = ::send(fd, s.invio.constData() + s.inviati,
                                         size_t(s.invio.size() - s.inviati), MSG_NOSIGNAL);
                if (k > 0) s.inviati += k;
                if (s.inviati == s.invio.size()) {
                    // Once all is sent, interest in writing is dropped. A socket with room to
                    // write is always ready, so epoll_wait would otherwise return at once each
                    // time and the generator would burn CPU.
                    epoll_event solo = {};
                    solo.events = EPOLLIN | EPOLLRDHUP;
                    solo.data.fd = fd;
                    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &solo);
                }
            }
            if (ev[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                char b[65536];
                ssize_t k;
                // Reads until the socket is empty or closed; a long reply is put together over
                // several calls.
                while ((k = ::recv(fd, b, sizeof b, 0)) > 0)
                    s.ricevuto.append(b, k);
                // The reply is judged only at the end of the stream or on a real error, never on a
                // first part that happens to match. Having no data for the moment just leaves the
                // exchange open.
                if (k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    (s.atteso && s.ricevuto == *s.atteso) ? ++riusciti : ++falliti;
                    ::close(fd);
                    // This invalidates s and it, so nothing may use them afterwards.
                    aperti_.erase(it);
                }
            }
        }
    }
    int aperti() const { return int(aperti_.size()); }

    int riusciti = 0;
    int falliti = 0;

  private:
    quint16 porta_;
    int epoll_ = -1;
    std::unordered_map<int, Scambio> aperti_;
};

// The statuses as the client sends them: one datagram each, from a few sockets, each reply
// counted. Datagrams still unanswered after the last wait are counted as failed.
class GeneratoreStati
{
  public:
    // Opens up to 16 UDP sockets. Connecting them fixes the destination and makes the kernel pass
    // on only datagrams from the server's port. A socket that cannot be set up is skipped, and
    // avvia works with those that remain.
    explicit GeneratoreStati(quint16 porta)
    {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(porta);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int k = 0; k < 16; ++k) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                if (fd >= 0) ::close(fd);
                continue;
            }
            epoll_event ev = {};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
            socket_.push_back(fd);
        }
    }
    ~GeneratoreStati()
    {
        for (const int fd : socket_)
            ::close(fd);
        ::close(epoll_);
    }
    void avvia(const Testo& invio)
    {
        // Sockets are used in turn: with 16 of them, the seventeenth datagram goes out on the
        // first again. A failed send counts as failed but not as sent, so it never appears among
        // those awaiting a reply.
        if (socket_.empty() ||
            ::send(socket_[size_t(mandati_ % qint64(socket_.size()))], invio.constData(),
                   size_t(invio.size()), MSG_NOSIGNAL) != invio.size()) {
            ++falliti;
            return;
        }
        ++mandati_;
    }
    void gira(int ms, const Testo& atteso)
    {
        epoll_event ev[32];
        const int n = ::epoll_wait(epoll_, ev, 32, ms);
        for (int i = 0; i < n; ++i) {
            char b[512];
            ssize_t k;
            // Empties each ready socket. Zero is accepted because an empty datagram is still a
            // datagram, not an end of stream; the loop ends on -1, when nothing is left.
            while ((k = ::recv(ev[i].data.fd, b, sizeof b, 0)) >= 0) {
                // fromRawData compares in place without copying; the view is valid only while b
                // holds this datagram. Replies carry no mark of their PC here, so they are
                // counted, not matched to senders.
                if (QByteArray::fromRawData(b, k) == atteso) {
                    ++riusciti;
                } else {
                    ++falliti;
                    // Kept apart from falliti, which also holds failed sends and lost datagrams:
                    // the number still open needs only the wrong replies that did arrive.
                    ++risposte_errate_;
                }
            }
        }
    }
    // Sent and not yet answered.
    int aperti() const { return int(mandati_ - riusciti - risposte_errate_ - persi_); }
    // What is still unanswered after `ms` is given up.
    void chiudi(int ms, const Testo& atteso)
    {
        // Leaves as soon as every datagram is answered, so the full wait is spent only when
        // something is missing.
        QElapsedTimer t;
        t.start();
        while (aperti() > 0 && !t.hasExpired(ms))
            gira(10, atteso);
        const int persi = aperti();
        falliti += persi;
        // Recording the loss brings the number still open back to zero, so one phase's lost
        // datagrams do not take up places in the next.
        persi_ += persi;
    }

    int riusciti = 0;
    int falliti = 0;

  private:
    std::vector<int> socket_;
    int epoll_ = -1;
    // What is still open is derived from these counters: 100 sent, 90 right, 2 wrong and 3 given
    // up leave 5 awaiting a reply.
    qint64 mandati_ = 0;
    int persi_ = 0;
    int risposte_errate_ = 0;
};

// CPU time of a process in seconds, user and system together.
double cpu_s(qint64 pid)
{
    // The times are in clock ticks, so they are divided by the system's rate: 250 ticks at 100 a
    // second are 2.5 s. Callers subtract two readings to get the cost of an interval.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray t = f.readAll();
    // The process name stands in parentheses and may itself contain spaces or parentheses, so
    // splitting starts after the last one, where the field positions are certain.
    const QList<QByteArray> campi = t.mid(t.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15; the list starts at field 3.
    return double(campi.value(11).toLongLong() + campi.value(12).toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

// Reads one line of the status file by its exact name: VmRSS for the memory in use now, VmHWM for
// its peak. The process must still be running; -1 means no value.
qint64 memoria_kb(qint64 pid, const char* voce)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QRegularExpression r(QStringLiteral("^%1:\\s*(\\d+)\\s*kB").arg(QLatin1String(voce)),
                               QRegularExpression::MultilineOption);
    const auto m = r.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The page's data request, timed; its size in `byte`.
double dati_ms(quint16 porta, qsizetype& byte)
{
    // Blocks until the whole answer is in, and the time includes making the connection. Meanwhile
    // no status is sent; the phase's loop makes up for those that fell due.
    QElapsedTimer t;
    t.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each single wait for data to 5 s, so a silent server cannot stop the measurement for
    // good.
    timeval limite{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
    QByteArray r;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const QByteArray richiesta =
            "GET /dati HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(fd, richiesta.constData(), size_t(richiesta.size()), MSG_NOSIGNAL);
        char b[65536];
        ssize_t k;
        // Stays -1 until the headers are complete, then holds the size of the entire answer.
        // Headers ending at byte 120 with a length of 5000 give 120 + 4 + 5000 = 5124. Without a
        // stated length, reading goes on until the connection closes.
        qsizetype attesi = -1;
        while ((attesi < 0 || r.size() < attesi) && (k = ::recv(fd, b, sizeof b, 0)) > 0) {
            r.append(b, k);
            const qsizetype fine = r.indexOf("\r\n\r\n");
            if (attesi < 0 && fine >= 0) {
                static const QRegularExpression lunghezza(
                    QStringLiteral("(?i)content-length: *(\\d+)"));
                const auto m = lunghezza.match(QString::fromLatin1(r.left(fine)));
                attesi = m.hasMatch() ? fine + 4 + m.captured(1).toLongLong() : -1;
            }
        }
    }
    ::close(fd);
    // The size includes the headers; -1 marks an answer other than 200. The time is returned in
    // either case.
    byte = r.startsWith("HTTP/1.1 200") ? r.size() : -1;
    return double(t.nsecsElapsed()) / 1e6;
}

// Thirty short questions with two answers each. The same text goes to the server's file and to the
// preparation in main, which supplies the delivery password and the expected download.
QByteArray questionario()
{
    QByteArray t = "inizio\nconsegna\ncorreggi\n100\nprova degli stati\n0\n";
    for (int d = 1; d <= 30; ++d)
        t += "Domanda " + QByteArray::number(d) +
             "\nTesto della domanda\n\n\n\n\n\nSi\nNo\n\n\n\n1\n";
    return t;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption opt_pc(QStringLiteral("pc"), QStringLiteral("PC simulati."),
                                    QStringLiteral("N"), QStringLiteral("5000"));
    const QCommandLineOption opt_secondi(QStringLiteral("secondi"),
                                         QStringLiteral("Durata di ogni fase."),
                                         QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption opt_classe(
        QStringLiteral("classe"), QStringLiteral("Scaricamenti e consegne accanto agli stati."),
        QStringLiteral("N"), QStringLiteral("300"));
    const QCommandLineOption opt_server(QStringLiteral("server"), QStringLiteral("Il server."),
                                        QStringLiteral("PERCORSO"),
                                        QStringLiteral(QUADRIVO_SERVER));
    p.addOptions({opt_pc, opt_secondi, opt_classe, opt_server});
    p.process(app);
    // The bounds also catch text that is not a number, which converts to 0: one PC, 5 s for a
    // phase. A class of 0 is allowed and leaves only the page requests beside the statuses.
    const int pc = qBound(1, p.value(opt_pc).toInt(), 20000);
    const int secondi = qBound(5, p.value(opt_secondi).toInt(), 600);
    const int classe = qBound(0, p.value(opt_classe).toInt(), 2000);

    QTemporaryDir dir;
    const Impostazioni imp;
    const QByteArray sorgente = questionario();
    const Questionario q = prepara_questionario(sorgente, imp.codice_client);
    QFile f(dir.filePath(QStringLiteral("stati.txt")));
    if (q.ha_errori() || !f.open(QIODevice::WriteOnly)) return 1;
    f.write(sorgente);
    f.close();

    QProcess server;
    server.setWorkingDirectory(dir.path());
    // The log goes to a file, which can be read again from the start at will. This program never
    // runs an event loop, so nothing has to empty a pipe while the phases go on.
    server.setStandardErrorFile(dir.filePath(QStringLiteral("registro.txt")));
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(p.value(opt_server),
                 {QStringLiteral("serve"), f.fileName(), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--per-address"), QStringLiteral("0"), QStringLiteral("--results"),
                  dir.filePath(QStringLiteral("esiti.sqlite")), QStringLiteral("--sync"),
                  QStringLiteral("normal"), QStringLiteral("--panel"),
                  QStringLiteral("127.0.0.1:0")});
    if (!server.waitForStarted(10000)) return 1;
    quint16 porta = 0;
    quint16 porta_pagina = 0;
    const QRegularExpression riga_porta(QStringLiteral("in ascolto su .+? porta (\\d+)"));
    const QRegularExpression riga_pagina(
        QStringLiteral("pagina del docente: http://[^:]+:(\\d+)/"));
    // At most 100 turns of 100 ms, about 10 s. The two ports may appear at different moments, so
    // the log is read whole each time until both are known.
    for (int giro = 0; giro < 100 && (porta == 0 || porta_pagina == 0); ++giro) {
        QThread::msleep(100);
        QFile r(dir.filePath(QStringLiteral("registro.txt")));
        if (!r.open(QIODevice::ReadOnly)) continue;
        const QString log = QString::fromUtf8(r.readAll());
        if (const auto m = riga_porta.match(log); m.hasMatch())
            porta = quint16(m.captured(1).toUInt());
        if (const auto m = riga_pagina.match(log); m.hasMatch())
            porta_pagina = quint16(m.captured(1).toUInt());
    }
    if (porta == 0 || porta_pagina == 0) {
        std::printf("il server non si è avviato\n");
        return 1;
    }
    const qint64 pid = server.processId();
    const int chiave = imp.chiave_iniziale_testo;

    // Each PC's status, scrambled once; the questions it is at move on as time passes.
    std::vector<Testo> stati(static_cast<size_t>(pc));
    for (int k = 0; k < pc; ++k) {
        MessaggioStato s;
        s.nome = "Studente " + QByteArray::number(k);
        // Gives each PC its own address from its number: k = 300 becomes 10.0.1.44.
        s.ip = "10." + QByteArray::number(k / 65536) + "." + QByteArray::number(k / 256 % 256) +
               "." + QByteArray::number(k % 256);
        // Spreads the values so that the rows differ: PC 35 is at question 6 with 5 confirmed, has
        // 1765 s left and went out 2 times for 34 s.
        s.domanda = 1 + k % 30;
        s.domande = 30;
        s.confermate = k % 30;
        s.secondi_rimasti = 1800 - k % 600;
        s.uscite = k % 3;
        s.secondi_fuori = (k % 3) * 17;
        stati[size_t(k)] = cifra(componi_stato(s), chiave);
    }
    const Testo ok = cifra(componi_risposta_stato(RispostaStato::Ok), chiave);
    const Testo codice = cifra(imp.codice_client, chiave);
    const Testo questionario_atteso = cifra(q.testo, chiave);
    const Testo conferma = cifra("OK", chiave);

    // Used by the first round and by both phases, so its totals keep growing; each phase takes the
    // difference from its start.
    GeneratoreStati g(porta);
    // Every PC once, so that the page has all of them from the start.
    for (int k = 0; k < pc; ++k) {
        g.avvia(stati[size_t(k)]);
        // Sends in groups of 200 and waits for their replies before going on, so that thousands of
        // datagrams do not hit the socket buffers together. The call after the loop collects the
        // last, incomplete group.
        if (k % 200 == 199) g.chiudi(2000, ok);
    }
    g.chiudi(2000, ok);
    const int iniziali_riusciti = g.riusciti;

    // One phase: statuses at the rate of every PC each 5 s for `secondi`; with `con_classe` the
    // page is read each second and a class downloads and delivers in the middle of it.
    struct Misura
    {
        double cpu_percento = 0;
        int stati_riusciti = 0;
        int stati_falliti = 0;
        // Empty in the phase without a class, which never reads the page.
        std::vector<double> pagina_ms;
        qsizetype byte_pagina = 0;
        int classe_riusciti = 0;
        int classe_falliti = 0;
        // Stays -1 if the exchanges of the class were not all over before the phase ended.
        qint64 classe_ms = -1;
    };
    // Lives outside the phase so that the second one takes up the rota of PCs where the first left
    // it.
    int inviati = 0;
    const auto fase = [&](bool con_classe) {
        Misura m;
        const int r0 = g.riusciti;
        const int f0 = g.falliti;
        const double c0 = cpu_s(pid);
        QElapsedTimer t;
        t.start();
        qint64 mandati = 0;
        qint64 prossima_pagina = 1000;
        bool classe_avviata = false;
        int in_classe = 0;
        // New for each phase, so its counters start at zero and need no subtraction.
        Generatore gc(porta);
        QElapsedTimer tc;
        while (t.elapsed() < qint64(secondi) * 1000) {
            // Statuses due by now: pc every 5000 ms.
            const qint64 dovuti = t.elapsed() * pc / 5000;
            // No more than 2,000 may be awaiting a reply. If the server falls behind, sending
            // pauses and the remainder stays due.
            while (mandati < dovuti && g.aperti() < 2000) {
                g.avvia(stati[size_t(inviati % pc)]);
                ++inviati;
                ++mandati;
            }
            // The wait of up to 2 ms also paces the loop, which would otherwise spin between one
            // status and the next.
            g.gira(2, ok);
            if (con_classe && t.elapsed() >= prossima_pagina) {
                m.pagina_ms.push_back(dati_ms(porta_pagina, m.byte_pagina));
                // Moves on from the planned time, not from now, so a slow page does not shift the
                // later requests.
                prossima_pagina += 1000;
            }
            // Half of the phase: with 60 s the class starts at 30000 ms, in one burst and only
            // once.
            if (con_classe && !classe_avviata && t.elapsed() >= qint64(secondi) * 500) {
                classe_avviata = true;
                tc.start();
                for (int k = 0; k < classe; ++k) {
                    gc.avvia(codice, &questionario_atteso);
                    EsitoStudente e;
                    e.nome = "Classe " + QByteArray::number(k);
                    e.ip_messaggio = "127.0.0.1";
                    e.totale = int(q.domande.size());
                    e.esatte = e.totale;
                    gc.avvia(cifra(componi_esiti(q.pwd_consegna, e), chiave), &conferma);
                    // One download and one delivery for each pupil: a class of 300 makes 600
                    // exchanges.
                    in_classe += 2;
                }
            }
            if (classe_avviata && m.classe_ms < 0) {
                // Does not wait, because the status generator has already done so in this turn.
                // The class is timed when its last exchange ends, whether it succeeded or failed.
                gc.gira(0);
                if (gc.riusciti + gc.falliti == in_classe) m.classe_ms = tc.elapsed();
            }
        }
        // Late replies are collected before the clock and the CPU are read, so the cost of
        // answering them and the time it took both enter the percentage.
        g.chiudi(2000, ok);
        const double secondi_veri = double(t.elapsed()) / 1000.0;
        // A share of one core: 1.5 s of CPU over 60 s is 2.5%. A server using several cores can
        // exceed 100.
        m.cpu_percento = (cpu_s(pid) - c0) / secondi_veri * 100.0;
        m.stati_riusciti = g.riusciti - r0;
        m.stati_falliti = g.falliti - f0;
        m.classe_riusciti = gc.riusciti;
        // Exchanges still open at the end are failures too: of 600 started, 590 succeeded and 4
        // failed leave 6 open, so 10 are reported.
        m.classe_falliti = gc.falliti + (classe_avviata ? in_classe - gc.riusciti - gc.falliti : 0);
        return m;
    };

    // The server at rest for a few seconds: what it costs doing nothing.
    const double c_riposo = cpu_s(pid);
    QThread::sleep(3);
    const double riposo = (cpu_s(pid) - c_riposo) / 3.0 * 100.0;

    const Misura solo = fase(false);
    const Misura accanto = fase(true);

    // Sorts a copy and takes the upper of the two central values when the count is even. With no
    // samples both results are -1.
    const auto mediana_e_massimo = [](std::vector<double> v, double& mediana, double& massimo) {
        std::sort(v.begin(), v.end());
        mediana = v.empty() ? -1 : v[v.size() / 2];
        massimo = v.empty() ? -1 : v.back();
    };
    std::printf("%d PC, uno stato ogni 5 s ciascuno (%d al secondo), fasi di %d s\n", pc, pc / 5,
                secondi);
    std::printf("  primo stato di ogni PC: %d su %d confermati\n", iniziali_riusciti, pc);
    std::printf("  server a riposo: %.2f%% di un core\n", riposo);
    std::printf("  solo stati: %d confermati, %d falliti; CPU del server %.2f%% di un core "
                "(obiettivo: al più 5%%)\n",
                solo.stati_riusciti, solo.stati_falliti, solo.cpu_percento);
    std::printf("  stati, la pagina letta ogni secondo e una classe di %d che scarica e consegna: "
                "%d stati confermati, %d falliti; classe %d scambi riusciti, %d falliti, in %lld "
                "ms; CPU del server %.2f%% di un core\n",
                classe, accanto.stati_riusciti, accanto.stati_falliti, accanto.classe_riusciti,
                accanto.classe_falliti, accanto.classe_ms, accanto.cpu_percento);
    double mediana = 0, massimo = 0;
    mediana_e_massimo(accanto.pagina_ms, mediana, massimo);
    std::printf("  dati della pagina con %d PC (%lld byte): mediana %.1f ms, massimo %.1f ms "
                "(obiettivo: sotto 50 ms)\n",
                pc, qint64(accanto.byte_pagina), mediana, massimo);
    // Both memory figures need the live process, so they are read before the server is told to
    // stop.
    std::printf("  memoria del server: %.1f MB ora, %.1f MB di picco (la tabella tiene al più "
                "20000 PC, dimenticati dopo 30 minuti di silenzio)\n",
                double(memoria_kb(pid, "VmRSS")) / 1024.0,
                double(memoria_kb(pid, "VmHWM")) / 1024.0);
    server.terminate();
    if (!server.waitForFinished(10000)) server.kill();
    // Success depends only on failures within the two phases. The CPU and page-time targets are
    // printed but do not change the exit code, and neither does an unanswered status of the first
    // round.
    return solo.stati_falliti == 0 && accanto.stati_falliti == 0 && accanto.classe_falliti == 0 ? 0
                                                                                                : 1;
}
