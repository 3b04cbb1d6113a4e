// The real quadrivo-server (a child process on 127.0.0.1) against a hostile classroom:
//   folla     N deliveries at once (default 5,000, above the 4,000-connection cap): all stored?
//   prepotente one address (127.0.0.2) holds 4,100 connections, reopening them as they close,
//             while 110 honest senders (other 127/8 addresses) deliver: how many get through, how
//             many log lines the attack costs
//   spazzatura junk (4 KiB a connection, 8 at a time) for some seconds: how fast the results
//             file grows, and a genuine result afterwards
//   scaricamenti downloads at 1,000 and 5,000 at once, as a ratio to the minimal epoll server of
//             loadgen (--loadgen PATH to its compiled binary), with the same generator, in
//             --giri rounds (default 5) taken in turn; min / median / max of the ratio
// Figures are printed; every phase stops by itself.
//
//   bench_server_ostile [--fasi folla,prepotente,spazzatura,scaricamenti] [--loadgen PATH]
//                       [--giri N] [--server PATH]

#include "core/esiti.h"
#include "core/impostazioni.h"
#include "scramble/cripto.h"
#include "server/esiti/archivio_esiti.h"
#include "server/questionario/questionario.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

// No option hands these settings to the server process, so their default key and client code have
// to agree with what the server uses, or no reply would match.
const Impostazioni imp;
// The server measured: this build's, or another one given with --server (to compare builds
// in the same conditions).
QString programma_server = QStringLiteral(QUADRIVO_SERVER);

// The text is taken by value because cripto_testo works in place, so the caller's copy stays
// readable. Requests and expected replies both pass through here, and replies are therefore
// compared in scrambled form.
Testo cifra(Testo t)
{
    cripto_testo(t, imp.chiave_iniziale_testo);
    return t;
}

// Both the Server and the separate process that runs onesti build this text for themselves instead
// of passing it along. It must come out identical each time, since the delivery password is taken
// from the questionnaire prepared from it.
QByteArray questionario()
{
    QByteArray t = "inizio\nconsegna\ncorreggi\n100\nprova ostile\n0\n";
    for (int d = 1; d <= 30; ++d)
        t += "Domanda " + QByteArray::number(d) + "\nQuanto fa " + QByteArray::number(d) +
             "+1?\n\n\n\n\n\nuno\ndue\ntre\nquattro\n\n2\n";
    return t;
}

// Builds a ready-to-send delivery with full marks. Only the name changes between senders of one
// phase: the address inside the message is fixed, whatever address the socket is bound to.
Testo consegna(const Questionario& q, const QByteArray& nome)
{
    EsitoStudente e;
    e.nome = nome;
    e.ip_messaggio = "127.0.0.1";
    e.totale = int(q.domande.size());
    e.esatte = e.totale;
    return cifra(componi_esiti(q.pwd_consegna, e));
}

// VmHWM is the peak resident size the kernel keeps for a live process, so this must be read before
// the process ends. A failure gives -1, which the callers divide by 1024 and print as -0.0 MB.
qint64 picco_memoria_kb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The multiline option lets ^ match at the start of each line of the status file, not only at
    // its beginning.
    static const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s*(\\d+)\\s*kB"),
                                        QRegularExpression::MultilineOption);
    const auto m = hwm.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Waits by running a nested event loop. The asynchronous sockets and the server's log handler make
// progress only inside such a loop, so the phases wait with this and not with a plain sleep.
void attendi(int ms)
{
    QEventLoop ciclo;
    QTimer::singleShot(ms, &ciclo, &QEventLoop::quit);
    ciclo.exec();
}

// The server as a teacher starts it, in a folder of its own.
struct Server
{
    // Declared before the process, so it is destroyed after it: the server is gone before its
    // folder is removed.
    QTemporaryDir dir;
    QProcess p;
    quint16 porta = 0;
    // Counts only what arrives after avvia has found the port; the start-up lines read there are
    // left out.
    qint64 righe_registro = 0;
    QByteArray inizio_registro; // shown when nothing went through
    Questionario q;

    // Writes the questionnaire, starts the server on it and returns once its log names the port.
    // False means a bad questionnaire, a file that could not be written, a process that did not
    // start or a port not seen within about 10 s. Call it once, before anything that uses porta or
    // q.
    bool avvia(const QStringList& opzioni)
    {
        const QString file_q = dir.filePath(QStringLiteral("q.txt"));
        QFile f(file_q);
        const QByteArray s = questionario();
        // The bench prepares the questionnaire too, because it needs the delivery password, the
        // number of questions and the text a download should return.
        q = prepara_questionario(s, imp.codice_client);
        if (q.ha_errori() || !f.open(QIODevice::WriteOnly) || f.write(s) != s.size()) return false;
        f.close();
        p.setWorkingDirectory(dir.path());
        // Started as root, the server goes on as nobody: it must still see its folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::ExeOther);
        p.setProgram(programma_server);
        // Port 0 lets the system pick a free one, which is why the number has to be read back from
        // the log. The phase's own options go last.
        p.setArguments(QStringList{QStringLiteral("serve"), file_q, QStringLiteral("--bind"),
                                   QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                   QStringLiteral("0"), QStringLiteral("--results"), esiti(),
                                   QStringLiteral("--sync"), QStringLiteral("normal")} +
                       opzioni);
        p.start();
        if (!p.waitForStarted(10000)) return false;
        static const QRegularExpression riga_porta(QStringLiteral("porta (\\d+)"));
        QByteArray log;
        QElapsedTimer t;
        t.start();
        // The loop also stops when the process dies, so a server that refuses its options fails
        // quickly instead of using up the 10 s.
        while (porta == 0 && t.elapsed() < 10000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            log += p.readAllStandardError();
            const auto m = riga_porta.match(QString::fromLocal8Bit(log));
            if (m.hasMatch()) porta = quint16(m.captured(1).toUInt());
        }
        // Connected only now, because the loop above reads the same stream itself. From here on
        // the counters move only while an event loop runs.
        QObject::connect(&p, &QProcess::readyReadStandardError, &p, [this] {
            const QByteArray b = p.readAllStandardError();
            righe_registro += b.count('\n');
            // The check comes before the append, so the excerpt can reach 1999 + 2000 = 3999 bytes
            // and then stops growing.
            if (inizio_registro.size() < 2000) inizio_registro += b.left(2000);
        });
        return porta != 0;
    }
    QString esiti() const { return dir.filePath(QStringLiteral("esiti.sqlite")); }
    // Reads the peak memory first, while the process still exists, then asks it to end and kills
    // it after 20 s. The phases call this before they count the stored rows, so the server is no
    // longer writing.
    qint64 ferma()
    {
        const qint64 kb = picco_memoria_kb(p.processId());
        p.terminate();
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
        return kb;
    }
    // Opens the results file directly and counts its rows, independently of what the senders were
    // told. -1 means the file could not be opened or read, as distinct from 0 for an empty one.
    int registrati()
    {
        ArchivioEsiti a;
        QString e;
        QList<EsitoRegistrato> l;
        return a.apri(esiti(), Sincronia::Normale, true, e) && a.leggi_esiti(l, e) ? int(l.size())
                                                                                   : -1;
    }
};

// One delivery or download from `da`; `fatto(ok)` when the server has answered and closed.
template <typename Fatto>
QTcpSocket* invia(QObject* genitore, const QString& da, quint16 porta, const Testo& messaggio,
                  const Testo& atteso, Fatto fatto)
{
    // The socket belongs to genitore, which removes any still open when the phase ends. The call
    // returns at once; connecting, sending and reading happen later in the event loop.
    auto* s = new QTcpSocket(genitore);
    // The handlers below each hold their own copy of the lambdas, so the buffer and the flag are
    // shared pointers: all copies must see the same bytes and the same flag.
    auto ricevuto = std::make_shared<QByteArray>();
    auto finito = std::make_shared<bool>(false);
    // Both an error and a disconnection can lead here for one socket. The flag makes fatto run
    // once, otherwise a delivery would be counted twice and the phase would stop waiting too
    // early.
    const auto fine = [s, ricevuto, finito, atteso, fatto] {
        if (*finito) return;
        *finito = true;
        *ricevuto += s->readAll();
        fatto(*ricevuto == atteso);
        // Deletion is deferred because this runs inside one of the socket's own signals.
        s->deleteLater();
    };
    QObject::connect(s, &QTcpSocket::connected, s, [s, messaggio] { s->write(messaggio); });
    QObject::connect(s, &QTcpSocket::readyRead, s, [s, ricevuto] { *ricevuto += s->readAll(); });
    QObject::connect(s, &QTcpSocket::disconnected, s, fine);
    // A failed connection never emits disconnected, so it has to be finished here. When the other
    // side closes, the error can come while the socket is still connected; then the disconnected
    // signal finishes it, after the remaining data.
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [s, fine](QAbstractSocket::SocketError) {
        if (s->state() != QAbstractSocket::ConnectedState) fine();
    });
    // Binding picks the source address the server sees. On Linux the whole 127/8 block is local,
    // so these addresses need no set-up.
    if (!da.isEmpty()) s->bind(QHostAddress(da));
    s->connectToHost(QHostAddress::LocalHost, porta);
    return s;
}

// Starts all n deliveries before waiting for any, then gives them up to 90 s. Confirmations seen
// by the senders and rows found in the file are counted separately, so a difference between the
// two shows up.
void folla(int n)
{
    Server server;
    // Every connection of this phase comes from the same address, hence the explicit per-address
    // option; prepotente and spazzatura keep the server's default.
    if (!server.avvia({QStringLiteral("--per-address"), QStringLiteral("0")})) {
        std::printf("folla: il server non si è avviato\n");
        return;
    }
    QObject genitore;
    int confermati = 0;
    int finiti = 0;
    QElapsedTimer t;
    t.start();
    const Testo ok = cifra(risposta_conferma);
    // The connections only begin here and advance in the wait below. Each name is different, from
    // FOLLA 0 up, so each delivery is a distinct pupil.
    for (int i = 0; i < n; ++i)
        invia(&genitore, QString(), server.porta,
              consegna(server.q, "FOLLA " + QByteArray::number(i)), ok, [&](bool buona) {
                  confermati += buona ? 1 : 0;
                  ++finiti;
              });
    // The count is looked at every 50 ms, so the printed time can exceed the real one by about
    // that much.
    while (finiti < n && t.elapsed() < 90000)
        attendi(50);
    const qint64 ms = t.elapsed();
    const qint64 kb = server.ferma();
    if (confermati == 0) std::printf("%s\n", server.inizio_registro.constData());
    std::printf("folla: %d consegne insieme (massimo 4000 connessioni): %d confermate, %d nel "
                "file, in %lld ms; memoria di picco del server %.1f MB\n",
                n, confermati, server.registrati(), ms, double(kb) / 1024.0);
}

// The attack runs in this process and the honest senders in another. The attacker's connections
// are opened and left to settle, then the log lines are counted only while the honest senders
// work.
void prepotente(int connessioni, int onesti)
{
    Server server;
    if (!server.avvia({})) {
        std::printf("prepotente: il server non si è avviato\n");
        return;
    }
    QObject genitore;
    bool attivo = true;
    qint64 aperture = 0;
    // Reopens every connection that closes, as long as the attack lasts.
    std::function<void()> apri = [&] {
        if (!attivo) return;
        // Counts attempts, including those that never connect.
        ++aperture;
        auto* s = new QTcpSocket(&genitore);
        // Handles connections that were established and then closed. Reopening through a zero
        // timer returns to the event loop first, so a long run of closures does not nest calls.
        QObject::connect(s, &QTcpSocket::disconnected, s, [&, s] {
            s->deleteLater();
            QTimer::singleShot(0, &genitore, apri);
        });
        // Handles attempts that failed outright; the 10 ms pause keeps a refusal from becoming a
        // busy loop. A close by the server raises an error too, but the socket is not yet
        // unconnected then, so only the handler above reopens it.
        QObject::connect(s, &QTcpSocket::errorOccurred, s, [&, s](QAbstractSocket::SocketError) {
            if (s->state() == QAbstractSocket::UnconnectedState) {
                s->deleteLater();
                QTimer::singleShot(10, &genitore, apri);
            }
        });
        s->bind(QHostAddress(QStringLiteral("127.0.0.2")));
        s->connectToHost(QHostAddress::LocalHost, server.porta);
    };
    for (int i = 0; i < connessioni; ++i)
        apri();
    attendi(2000);
    // Taken after the 2 s of settling, so the lines caused by the first burst of connections are
    // not charged to the measured interval.
    const qint64 righe_prima = server.righe_registro;
    QElapsedTimer t;
    t.start();
    // The honest senders are other PCs: another process, so that the attack's own event loop
    // does not slow them down.
    QProcess classe;
    // Runs this same program in its internal mode: the port is the value of --onesti and the
    // number of senders goes through --clienti.
    classe.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--onesti"), QString::number(server.porta),
                  QStringLiteral("--clienti"), QString::number(onesti)});
    // With 110 senders the other process takes at most about 11 s of sending plus 20 s of waiting,
    // 31 s in all, well within this limit.
    while (classe.state() != QProcess::NotRunning && t.elapsed() < 60000)
        attendi(50);
    // The output is two numbers, confirmed and finished. If it is missing, both values become 0.
    const QList<QByteArray> conti = classe.readAllStandardOutput().trimmed().split(' ');
    const int confermati = conti.value(0).toInt();
    const int finiti = conti.value(1).toInt();
    const qint64 ms = t.elapsed();
    attivo = false;
    const qint64 righe = server.righe_registro - righe_prima;
    server.ferma();
    std::printf("prepotente: %d connessioni tenute da 127.0.0.2 (%lld aperture in tutto), %d "
                "consegne oneste: %d confermate, %d finite senza conferma, in %lld ms; %lld righe "
                "di registro in %.1f s (%d nel file)\n",
                connessioni, aperture, onesti, confermati, finiti - confermati, ms, righe,
                double(ms) / 1000.0, server.registrati());
}

// The class: `n` deliveries one after the other from their own addresses, 100 ms apart, each
// waited for at most 20 s. Prints "confirmed finished".
void onesti(quint16 porta, int n)
{
    // Waiting 100 ms after each start also runs the event loop, so earlier deliveries go on while
    // later ones begin; a slow one does not hold back the next.
    QObject genitore;
    Questionario q = prepara_questionario(questionario(), imp.codice_client);
    int confermati = 0;
    int finiti = 0;
    const Testo ok = cifra(risposta_conferma);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        invia(&genitore, QStringLiteral("127.0.1.%1").arg(1 + i % 250), porta,
              consegna(q, "ONESTO " + QByteArray::number(i)), ok, [&](bool buona) {
                  confermati += buona ? 1 : 0;
                  ++finiti;
              });
        attendi(100);
    }
    // The limit counts from the first delivery: for n = 110 it is 110 * 100 + 20000 = 31000 ms.
    while (finiti < n && t.elapsed() < n * 100 + 20000)
        attendi(50);
    // prepotente splits this line at the space, so nothing else may go to standard output in this
    // mode.
    std::printf("%d %d\n", confermati, finiti);
}

// Keeps eight junk connections going, each one starting its successor when it ends, then measures
// the results file and sends one genuine delivery from another address.
void spazzatura(int secondi)
{
    Server server;
    if (!server.avvia({})) {
        std::printf("spazzatura: il server non si è avviato\n");
        return;
    }
    QObject genitore;
    const QByteArray junk(4096, 'z');
    QElapsedTimer t;
    t.start();
    qint64 inviati = 0;
    // Each chain ends by itself at the first call after the time is up. The count is of
    // connections started, not of junk the server has read.
    std::function<void()> getta = [&] {
        if (t.elapsed() >= secondi * 1000) return;
        ++inviati;
        // The expected reply is empty and the outcome is ignored; only the end of the connection
        // matters here.
        invia(&genitore, QStringLiteral("127.0.0.3"), server.porta, junk, QByteArray(),
              [&](bool) { QTimer::singleShot(0, &genitore, getta); });
    };
    for (int i = 0; i < 8; ++i)
        getta();
    while (t.elapsed() < secondi * 1000 + 2000)
        attendi(100);
    // Recent writes may still be in the write-ahead log, so its size is added; a missing file
    // counts as 0. The sizes are taken before the genuine delivery and before the server stops,
    // since closing the database can fold the log into the main file.
    const qint64 dimensione = QFileInfo(server.esiti()).size() +
                              QFileInfo(server.esiti() + QStringLiteral("-wal")).size();
    bool confermato = false;
    bool finito = false;
    invia(&genitore, QStringLiteral("127.0.0.4"), server.porta, consegna(server.q, "VERO"),
          cifra(risposta_conferma), [&](bool b) {
              confermato = b;
              finito = true;
          });
    // Waits at most 100 * 100 ms = 10 s; no answer by then is printed as not confirmed.
    for (int i = 0; i < 100 && !finito; ++i)
        attendi(100);
    server.ferma();
    std::printf("spazzatura: %lld messaggi da 4 KiB in %d s; file dei risultati (con il WAL) "
                "%.2f MB, %.3f MB/s; un risultato vero dopo: %s\n",
                inviati, secondi, double(dimensione) / 1048576.0,
                double(dimensione) / 1048576.0 / secondi,
                confermato ? "confermato" : "NON confermato");
}

// Runs loadgen's client against a port; the milliseconds of the last complete download.
QByteArray carica(const QString& loadgen, quint16 porta, int n, const QString& codice,
                  qint64 totale)
{
    // Blocks until loadgen ends or 60 s pass. If it fails to start the result is empty, and the
    // caller reads both its numbers as 0.
    QProcess c;
    c.start(loadgen, {QStringLiteral("client"), QString::number(porta), QString::number(n), codice,
                      QString::number(totale)});
    c.waitForFinished(60000);
    return c.readAllStandardOutput().trimmed();
}

// One figure's smallest, middle and largest value.
QString min_mediana_max(QList<double> v)
{
    if (v.isEmpty()) return QStringLiteral("-");
    // Sorts its own copy. With an even count the middle is the upper of the two central values:
    // 0.9, 1.0, 1.1, 1.3 gives 0.90 / 1.10 / 1.30.
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 / %2 / %3")
        .arg(v.first(), 0, 'f', 2)
        .arg(v.at(v.size() / 2), 0, 'f', 2)
        .arg(v.last(), 0, 'f', 2);
}

void scaricamenti(const QString& loadgen, int giri)
{
    if (loadgen.isEmpty() || !QFileInfo(loadgen).isExecutable()) {
        std::printf("scaricamenti: manca --loadgen (gcc -O2 -o loadgen loadgen.c)\n");
        return;
    }
    Server server;
    if (!server.avvia({QStringLiteral("--per-address"), QStringLiteral("0")})) {
        std::printf("scaricamenti: il server non si è avviato\n");
        return;
    }
    const QString codice = server.dir.filePath(QStringLiteral("codice"));
    const QString risposta = server.dir.filePath(QStringLiteral("risposta"));
    // These same bytes serve three purposes: the size loadgen waits for, the file the minimal
    // server sends and the measure of a complete download. Both servers are thus compared on the
    // same payload.
    const Testo atteso = cifra(server.q.testo);
    QFile fc(codice);
    QFile fr(risposta);
    if (!fc.open(QIODevice::WriteOnly) || !fr.open(QIODevice::WriteOnly)) return;
    fc.write(cifra(imp.codice_client));
    fr.write(atteso);
    // Closing flushes both files, which must be complete before the loadgen processes read them.
    fc.close();
    fr.close();
    QProcess minimo;
    quint16 porta_minimo = 0;
    {
        // The inner scope closes this listener before the minimal server starts; otherwise the
        // port would still be taken.
        QTcpServer libera; // a free port for the minimal server
        if (libera.listen(QHostAddress::LocalHost, 0)) porta_minimo = libera.serverPort();
    }
    minimo.start(loadgen, {QStringLiteral("server"), QString::number(porta_minimo), risposta});
    minimo.waitForStarted(5000);
    // A started process is not yet a listening one, so it gets half a second. If it has died, the
    // run goes on, but its times read as 0 and no ratio is recorded.
    attendi(500);
    if (minimo.state() != QProcess::Running)
        std::printf("il server minimo non è partito: %s\n",
                    minimo.readAllStandardError().constData());
    qint64 richiesti = 0;
    qint64 completi = 0;
    for (const int n : {1000, 5000}) {
        QList<double> rapporti;
        for (int giro = 0; giro < giri; ++giro) {
            // Turn about, so that neither side always runs on a machine the other has just
            // warmed (or filled with closed connections).
            QByteArray q;
            QByteArray m;
            if (giro % 2 == 0) {
                q = carica(loadgen, server.porta, n, codice, atteso.size());
                m = carica(loadgen, porta_minimo, n, codice, atteso.size());
            } else {
                m = carica(loadgen, porta_minimo, n, codice, atteso.size());
                q = carica(loadgen, server.porta, n, codice, atteso.size());
            }
            // Each reply holds the milliseconds and then the number of completed downloads.
            const double tq = q.split(' ').value(0).toDouble();
            const double tm = m.split(' ').value(0).toDouble();
            const int fatti = q.split(' ').value(1).toInt();
            richiesti += n;
            completi += fatti;
            // Only a round in which the measured server completed every download yields a ratio,
            // because a time over fewer downloads would not compare. For example, 300 ms against
            // 200 ms gives 1.50.
            if (tm > 0 && fatti == n) rapporti.append(tq / tm);
            std::printf("scaricamenti %d insieme (%lld byte ciascuno), giro %d: quadrivo-server "
                        "\"%s\", server minimo \"%s\" (ms completati): rapporto %.2f\n",
                        n, qint64(atteso.size()), giro + 1, q.constData(), m.constData(),
                        tm > 0 ? tq / tm : -1.0);
            std::fflush(stdout);
        }
        std::printf("scaricamenti %d insieme: rapporto min / mediana / max %s (%lld giri "
                    "completi su %d)\n",
                    n, qPrintable(min_mediana_max(rapporti)), qint64(rapporti.size()), giri);
    }
    minimo.terminate();
    minimo.waitForFinished(5000);
    const qint64 kb = server.ferma();
    // Every questionnaire that went out is also on record, as the warnings need.
    qint64 registrati = -1;
    {
        ArchivioEsiti a;
        QString e;
        QList<Scaricamento> l;
        if (a.apri(server.esiti(), Sincronia::Normale, true, e) && a.leggi_scaricamenti(l, e))
            registrati = l.size();
    }
    std::printf("scaricamenti: %lld completi su %lld, %lld registrati nel file; memoria di picco "
                "del server %.1f MB\n",
                completi, richiesti, registrati, double(kb) / 1024.0);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Thousands of sockets are open at once, so the soft limit on open files is raised to the hard
    // one. Child processes inherit it, which gives the server and loadgen the same room.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption fasi(QStringLiteral("fasi"), QStringLiteral("Fasi da misurare."),
                                  QStringLiteral("ELENCO"),
                                  QStringLiteral("folla,prepotente,spazzatura,scaricamenti"));
    const QCommandLineOption loadgen(QStringLiteral("loadgen"),
                                     QStringLiteral("loadgen compilato."),
                                     QStringLiteral("PERCORSO"));
    const QCommandLineOption clienti(QStringLiteral("clienti"), QStringLiteral("Folla."),
                                     QStringLiteral("N"), QStringLiteral("5000"));
    const QCommandLineOption classe(QStringLiteral("onesti"), QStringLiteral("(interno)"),
                                    QStringLiteral("PORTA"));
    const QCommandLineOption giri(QStringLiteral("giri"),
                                  QStringLiteral("Giri di ogni misura degli scaricamenti."),
                                  QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption altro_server(QStringLiteral("server"),
                                          QStringLiteral("Un altro quadrivo-server da misurare."),
                                          QStringLiteral("PERCORSO"));
    p.addOptions({fasi, loadgen, clienti, classe, giri, altro_server});
    p.process(app);
    // Made absolute because the server is started with another working directory.
    if (p.isSet(altro_server))
        programma_server = QFileInfo(p.value(altro_server)).absoluteFilePath();
    // The internal mode must return before the line about open files is printed, since its parent
    // expects just the two numbers.
    if (p.isSet(classe)) {
        onesti(quint16(p.value(classe).toUInt()), qBound(1, p.value(clienti).toInt(), 250));
        return 0;
    }
    const QStringList f = p.value(fasi).split(QLatin1Char(','));
    std::printf("limite dei file aperti: %lld\n", qint64(r.rlim_cur));
    // Text that is not a number converts to 0 and is raised to 1. The flush after each phase makes
    // its figures appear even when the output goes to a pipe or a file.
    if (f.contains(QStringLiteral("folla"))) folla(qBound(1, p.value(clienti).toInt(), 5000));
    std::fflush(stdout);
    // 4,100 is above the server's cap of 4,000 connections, and 110 stays within the 250 addresses
    // onesti can give out.
    if (f.contains(QStringLiteral("prepotente"))) prepotente(4100, 110);
    std::fflush(stdout);
    if (f.contains(QStringLiteral("spazzatura"))) spazzatura(10);
    std::fflush(stdout);
    if (f.contains(QStringLiteral("scaricamenti")))
        scaricamenti(p.value(loadgen), qBound(1, p.value(giri).toInt(), 50));
    return 0;
}
