// A class at once: N simulated clients on 127.0.0.1 download a 299-question questionnaire from
// the real quadrivo-server (a child process on a free port), then all deliver their results.
// Prints the time until the last download completed, the results stored and the server's peak
// memory, once with each commit mode.
//
//   bench_server_load [--clienti N] [--domande N] [--sync full|normal|entrambi]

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
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int limite_ms = 60000; // every phase stops by itself

// Adds 11 bytes at a time until the line is long enough, then cuts it to exactly `lunghezza`
// bytes. "Risposta 1:" has 11 bytes, reaches 88 after seven additions and is cut to 80. A
// beginning longer than the limit is cut as well.
QByteArray riga_lunga(const QByteArray& inizio, int lunghezza)
{
    QByteArray r = inizio;
    while (r.size() < lunghezza)
        r += " abcdefghij";
    return r.left(lunghezza);
}

// The largest questionnaire a teacher can write: full lines everywhere.
QByteArray questionario(int domande)
{
    // Six heading lines, then for each question a title, five lines of text, an empty line, five
    // answers and the number of the right one. Only the first title carries a time. The key is d %
    // 5 + 1: question 5 has 1 and question 299 has 5.
    QByteArray t = "inizio\nconsegna\ncorreggi\n100\nprova di carico\n0\n";
    for (int d = 1; d <= domande; ++d) {
        t += "Domanda " + QByteArray::number(d) + (d == 1 ? " (tempo=30)" : "") + '\n';
        for (int r = 1; r <= 5; ++r)
            t += riga_lunga("Riga " + QByteArray::number(r) + " della domanda " +
                                QByteArray::number(d) + ":",
                            80) +
                 '\n';
        t += '\n';
        for (int r = 1; r <= 5; ++r)
            t += riga_lunga("Risposta " + QByteArray::number(r) + ":", 80) + '\n';
        t += QByteArray::number(d % 5 + 1) + '\n';
    }
    return t;
}

// Builds one client's result from the parsed questions, without random numbers, so that every run
// and both commit modes deliver the same messages.
EsitoStudente esito_di(int cliente, const QList<DatiDomanda>& domande)
{
    EsitoStudente e;
    e.nome = "Studente " + QByteArray::number(cliente);
    e.ip_messaggio = "127.0.0.1";
    e.totale = int(domande.size());
    for (int q = 1; q <= domande.size(); ++q) {
        // Every fourth question is wrong, shifted by the client's number: client 0 misses 4, 8, 12
        // and so on, which makes 74 wrong and 225 right out of 299. The wrong choice is the answer
        // after the key, back to the first after the last: key 2 gives 3, key 5 of 5 gives 1.
        if ((q + cliente) % 4 == 0)
            e.errate.append({q, domande[q - 1].corretta % domande[q - 1].risposte + 1});
    }
    e.esatte = e.totale - int(e.errate.size());
    return e;
}

// cripto_testo changes its argument in place. Taking the text by value leaves the caller's plain
// copy intact and lets the result initialise a constant.
Testo cifra(Testo t, int chiave)
{
    cripto_testo(t, chiave);
    return t;
}

// The outcome of one call of scambio(). On return the two counts add up to the number of messages,
// and ultimo_ms is the time of the last success, or -1 when there was none.
struct Fase
{
    int riusciti = 0;
    int falliti = 0;
    qint64 ultimo_ms = -1;
};

// Opens one connection per message at once and waits for every server reply and close.
// `buona` judges a reply.
template <typename Buona> Fase scambio(quint16 porta, const QList<Testo>& messaggi, Buona buona)
{
    Fase f;
    QObject genitore;
    QEventLoop ciclo;
    QElapsedTimer orologio;
    int finiti = 0;
    const int n = int(messaggi.size());
    std::vector<QByteArray> ricevuti(static_cast<size_t>(n));
    std::vector<bool> chiuso(static_cast<size_t>(n), false);
    // Closes the account of connection k. A socket can report both an error and a disconnection,
    // so the flag makes only the first count; without it `finiti` could reach n while other
    // clients were still waiting.
    const auto fine = [&](int k, bool ok) {
        if (chiuso[size_t(k)]) return;
        chiuso[size_t(k)] = true;
        ok ? ++f.riusciti : ++f.falliti;
        // Callbacks run one after the other in this thread, so the last success to be written is
        // also the latest.
        if (ok) f.ultimo_ms = orologio.elapsed();
        if (++finiti == n) ciclo.quit();
    };
    orologio.start();
    for (int k = 0; k < n; ++k) {
        auto* s = new QTcpSocket(&genitore);
        QObject::connect(s, &QTcpSocket::connected, s,
                         [s, &messaggi, k] { s->write(messaggi[k]); });
        // A reply may come in many pieces. They are only collected here and judged when the server
        // closes, which marks the end of the message.
        QObject::connect(s, &QTcpSocket::readyRead, s,
                         [s, &ricevuti, k] { ricevuti[size_t(k)] += s->readAll(); });
        // Takes whatever is still in the socket's buffer before the reply is judged, so that a
        // last piece is not lost.
        QObject::connect(s, &QTcpSocket::disconnected, s, [&, s, k] {
            ricevuti[size_t(k)] += s->readAll();
            fine(k, buona(ricevuti[size_t(k)]));
        });
        // The server closing its side is the normal end, and the disconnected handler deals with
        // it. The other errors count as failures once the socket is no longer connected; a refused
        // connection, for instance, never emits disconnected, so it has to be counted here.
        QObject::connect(s, &QTcpSocket::errorOccurred, s,
                         [&, s, k](QAbstractSocket::SocketError e) {
                             if (e != QAbstractSocket::RemoteHostClosedError &&
                                 s->state() != QAbstractSocket::ConnectedState)
                                 fine(k, false);
                         });
        // Only starts the connection. The handlers run inside the event loop below, so all the
        // connections are under way together in a single thread.
        s->connectToHost(QHostAddress::LocalHost, porta);
    }
    QTimer::singleShot(limite_ms, &ciclo, &QEventLoop::quit);
    // With no messages nothing would ever call fine(), and the loop would idle until the time
    // limit.
    if (n > 0) ciclo.exec();
    // Clients still open at the time limit count as failed: with 498 finished out of 500, two are
    // added.
    f.falliti += n - finiti;
    return f;
}

// Reads the peak resident memory that Linux keeps for a process; a line with "20480 kB" gives
// 20480. Returns -1 where /proc is absent, the process is gone or the line is not found.
qint64 picco_memoria_kb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s*(\\d+)\\s*kB"),
                                        QRegularExpression::MultilineOption);
    const auto m = hwm.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The initial values stand for steps not reached: misura() returns early with `avviato` still
// false when the questionnaire cannot be prepared or the server gives no port.
struct Risultato
{
    bool avviato = false;
    Fase scaricamento;
    Fase consegna;
    qint64 consegna_ms = -1;
    int registrati = -1;
    qint64 memoria_kb = -1;
    qint64 byte_questionario = 0;
};

// Runs one complete trial in a commit mode. Each call has its own folder, results file and server
// process, so the second mode does not inherit data or memory from the first.
Risultato misura(const QString& server, const QString& sync, int clienti, int domande)
{
    Risultato r;
    QTemporaryDir dir;
    const QString file_q = dir.filePath(QStringLiteral("carico.txt"));
    const QString file_db = dir.filePath(QStringLiteral("esiti.sqlite"));
    const Impostazioni imp; // the defaults, as the server without quadrivo.ini
    const QByteArray sorgente = questionario(domande);
    // The same source is written to the file for the server and parsed here, so the expected
    // reply, the password and the keys come from this process and not from the server under test.
    const Questionario q = prepara_questionario(sorgente, imp.codice_client);
    QFile f(file_q);
    if (q.ha_errori() || !f.open(QIODevice::WriteOnly) || f.write(sorgente) != sorgente.size())
        return r;
    f.close();
    r.byte_questionario = q.testo.size();

    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setProgram(server);
    p.setArguments({QStringLiteral("serve"), file_q, QStringLiteral("--bind"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
                    QStringLiteral("--per-address"), QStringLiteral("0"),
                    QStringLiteral("--results"), file_db, QStringLiteral("--sync"), sync});
    p.start();
    if (!p.waitForStarted(10000)) return r;
    // The server tells its port on standard error.
    static const QRegularExpression riga_porta(QStringLiteral("in ascolto su .+? porta (\\d+)"));
    QByteArray log;
    quint16 porta = 0;
    QElapsedTimer attesa;
    attesa.start();
    // Ends when the port is known, after ten seconds, or as soon as the server exits; in the last
    // two cases the port stays 0. The log is searched whole because the line may be split between
    // reads.
    while (porta == 0 && attesa.elapsed() < 10000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        log += p.readAllStandardError();
        const auto m = riga_porta.match(QString::fromLocal8Bit(log));
        if (m.hasMatch()) porta = quint16(m.captured(1).toUInt());
    }
    if (porta == 0) {
        std::fprintf(stderr, "il server non si è avviato:\n%s\n", log.constData());
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.avviato = true;
    // Keep reading the log so that the server never blocks on a full pipe.
    QObject::connect(&p, &QProcess::readyReadStandardError, &p, [&p] { p.readAllStandardError(); });

    const int chiave = imp.chiave_iniziale_testo;
    const Testo codice = cifra(imp.codice_client, chiave);
    // The expected reply is scrambled once, and each client's bytes are compared with it as they
    // arrive. No client has to unscramble anything, which keeps this process's own work out of the
    // timing.
    const Testo atteso = cifra(q.testo, chiave);
    r.scaricamento = scambio(porta, QList<Testo>(clienti, codice),
                             [&atteso](const QByteArray& b) { return b == atteso; });

    // All the messages are composed and scrambled before scambio() starts its clock, so their
    // preparation is not timed.
    QList<Testo> messaggi;
    for (int k = 0; k < clienti; ++k)
        messaggi.append(cifra(componi_esiti(q.pwd_consegna, esito_di(k, q.domande)), chiave));
    const Testo conferma = cifra(risposta_conferma, chiave);
    // Starts only after the download phase has ended for all clients, by completion, failure or
    // time limit, so the two loads never overlap.
    r.consegna =
        scambio(porta, messaggi, [&conferma](const QByteArray& b) { return b == conferma; });

    // Read while the server is still running, since its /proc entry goes away with it. The peak
    // covers both phases.
    r.memoria_kb = picco_memoria_kb(p.processId());
    p.terminate();
    // The results are read only after the process has ended, so the count below cannot miss rows
    // still being written. A server that does not stop within ten seconds is killed.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    ArchivioEsiti a;
    QString errore;
    QList<EsitoRegistrato> esiti;
    // If the file cannot be opened or read, the count stays at -1, which never equals the number
    // of clients, so the trial is reported as failed.
    if (a.apri(file_db, Sincronia::Normale, true, errore) && a.leggi_esiti(esiti, errore))
        r.registrati = int(esiti.size());
    else
        std::fprintf(stderr, "%s\n", qPrintable(errore));
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption opt_clienti(QStringLiteral("clienti"), QStringLiteral("Client."),
                                         QStringLiteral("N"), QStringLiteral("500"));
    const QCommandLineOption opt_domande(QStringLiteral("domande"), QStringLiteral("Domande."),
                                         QStringLiteral("N"), QStringLiteral("299"));
    const QCommandLineOption opt_sync(QStringLiteral("sync"),
                                      QStringLiteral("full, normal o entrambi."),
                                      QStringLiteral("MODO"), QStringLiteral("entrambi"));
    const QCommandLineOption opt_server(QStringLiteral("server"), QStringLiteral("Il server."),
                                        QStringLiteral("PERCORSO"),
                                        QStringLiteral(QUADRIVO_SERVER));
    p.addOptions({opt_clienti, opt_domande, opt_sync, opt_server});
    p.process(app);
    // Text that is not a number converts to 0 and is raised to 1; 9000 clients are lowered to
    // 5000. The questions are likewise held between 1 and massimo_domande.
    const int clienti = qBound(1, p.value(opt_clienti).toInt(), 5000);
    const int domande = qBound(1, p.value(opt_domande).toInt(), massimo_domande);
    QStringList modi = {QStringLiteral("full"), QStringLiteral("normal")};
    // Any word other than "entrambi" is handed to the server unchanged as the only mode.
    if (p.value(opt_sync) != QStringLiteral("entrambi")) modi = {p.value(opt_sync)};

    bool tutto_bene = true;
    for (const QString& modo : modi) {
        const Risultato r = misura(p.value(opt_server), modo, clienti, domande);
        // A failed start is recorded in the exit code, but the other mode is still tried.
        if (!r.avviato) {
            std::printf("sync=%s: il server non si è avviato\n", qPrintable(modo));
            tutto_bene = false;
            continue;
        }
        std::printf("sync=%s, %d client, %d domande (%lld byte a client)\n", qPrintable(modo),
                    clienti, domande, r.byte_questionario);
        std::printf("  scaricamenti completi: %d su %d, l'ultimo dopo %lld ms (obiettivo: entro "
                    "1000 ms)\n",
                    r.scaricamento.riusciti, clienti, r.scaricamento.ultimo_ms);
        std::printf("  risultati confermati: %d su %d, l'ultimo dopo %lld ms\n",
                    r.consegna.riusciti, clienti, r.consegna.ultimo_ms);
        std::printf("  risultati nel file: %d (obiettivo: %d)\n", r.registrati, clienti);
        std::printf("  memoria di picco del server (VmHWM): %.1f MB (obiettivo: sotto 100 MB)\n",
                    double(r.memoria_kb) / 1024.0);
        // The exit code depends on the counts alone: every client must have downloaded, been
        // confirmed and be found in the file. The goals for time and memory are printed but do not
        // affect it.
        tutto_bene = tutto_bene && r.scaricamento.riusciti == clienti &&
                     r.consegna.riusciti == clienti && r.registrati == clienti;
    }
    return tutto_bene ? 0 : 1;
}
