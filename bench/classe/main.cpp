// Prints how long `results --questions` and the live page's data request take with a full
// class: 500 delivered results of a 299-question questionnaire. Loopback only.
#include "server/esiti/archivio_esiti.h"
#include "server/pannello/pannello.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// The questionnaire, the stored results and the panel's configuration all take their number of
// questions from here.
constexpr int domande = 299;
constexpr int studenti = 500;

QByteArray questionario()
{
    QByteArray q = "inizio\nconsegna\ncorreggi\n100\nVerifica lunga\n0\n";
    // Thirteen lines a question: heading, one line of text and five empty ones, four answers, an
    // empty fifth, the key. The key is 1 + d % 4 (question 299 has key 4), and riempi() derives
    // its wrong answers from the same formula.
    for (int d = 1; d <= domande; ++d) {
        q += "Domanda " + QByteArray::number(d) + "\n";
        q += "Testo della domanda numero " + QByteArray::number(d) +
             ", abbastanza lungo\n\n\n\n\n\n";
        q += "prima\nseconda\nterza\nquarta\n\n" + QByteArray::number(1 + d % 4) + "\n";
    }
    return q;
}

bool riempi(const QString& percorso)
{
    // Fixed seed: the amount of data is the same at each run.
    QRandomGenerator caso(2024);
    QList<EsitoRegistrato> esiti;
    QList<Scaricamento> scaricamenti;
    // The test began an hour ago: downloads fall in its first minute, deliveries from 600 to 1,099
    // seconds after the start. All lie in the past, so the late deliveries main() adds with the
    // current time are the newest.
    const QDateTime inizio = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int s = 0; s < studenti; ++s) {
        EsitoRegistrato e;
        const QString ip = QStringLiteral("10.0.%1.%2").arg(s / 200).arg(s % 200 + 1);
        e.ricevuto = inizio.addSecs(600 + s);
        e.questionario = QStringLiteral("verifica.txt");
        e.nome = QStringLiteral("Studente %1 Cognome%2").arg(s).arg(s * 7);
        e.ip_messaggio = e.ip_connessione = ip;
        e.totale = domande;
        // Stronger students miss fewer questions.
        const double abilita = 0.3 + 0.6 * s / studenti;
        // The chance of an error falls from 70% for the first student to about 10% for the last,
        // some 60,000 wrong answers in all. The option given is the one after the key, 4 wrapping
        // round to 1, so it never equals the key.
        for (int d = 1; d <= domande; ++d)
            if (caso.generateDouble() > abilita) e.errate.append({d, 1 + (1 + d % 4) % 4});
        e.esatte = domande - int(e.errate.size());
        esiti.append(e);
        scaricamenti.append({inizio.addSecs(s % 60), ip, false, quint16(40000 + s)});
    }
    ArchivioEsiti a;
    QString errore;
    // The chain stops at the first step that fails, so the message printed is that step's own.
    if (!a.apri(percorso, Sincronia::Normale, false, errore) || !a.registra_esiti(esiti, errore) ||
        !a.registra_scaricamenti(scaricamenti, errore)) {
        std::fprintf(stderr, "bench_classe: %s\n", qPrintable(errore));
        return false;
    }
    return true;
}

double mediana(QList<double> v)
{
    // Sorts its own copy, so the caller's list keeps its order. With an even count it takes the
    // upper of the two middle values: the 11th of 20.
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// One GET of the data, timed from the request to the last byte.
double richiesta_dati(quint16 porta, qsizetype* byte)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    // Connecting comes before the clock starts; -1 stands for no connection within 5 seconds.
    if (!s.waitForConnected(5000)) return -1;
    QElapsedTimer t;
    t.start();
    s.write("GET /dati HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray dati;
    // Until the whole body has come: the connection may stay open after it.
    const auto completa = [&dati] {
        // The body starts 4 bytes after the position found, past the blank line: with the headers
        // ending at 120 and a length of 1,000, the reply is complete at 1,124 bytes. Until the
        // blank line has come, the length can't be trusted to be there.
        const qsizetype fine = dati.indexOf("\r\n\r\n");
        if (fine < 0) return false;
        static const QRegularExpression lunghezza(QStringLiteral("(?i)content-length: *(\\d+)"));
        const auto m = lunghezza.match(QString::fromLatin1(dati.left(fine)));
        return m.hasMatch() && dati.size() >= fine + 4 + m.captured(1).toLongLong();
    };
    // Ends on a complete reply, a closed connection or 10 seconds, whichever comes first, so a
    // silent server can't hang the bench.
    while (!completa() && s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000)
        if (s.waitForReadyRead(1000)) dati += s.readAll();
    if (byte) *byte = dati.size();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir cartella;
    const QString risultati = cartella.filePath(QStringLiteral("risultati.sqlite"));
    QFile q(cartella.filePath(QStringLiteral("verifica.txt")));
    if (!q.open(QIODevice::WriteOnly) || q.write(questionario()) < 0) return 1;
    // Closing flushes the text to disk before the server processes read it.
    q.close();
    if (!riempi(risultati)) return 1;
    std::printf("bench_classe: %d risultati, %d domande\n", studenti, domande);

    QList<double> tempi;
    qsizetype righe = 0;
    for (int i = 0; i < 5; ++i) {
        QProcess p;
        p.setWorkingDirectory(cartella.path());
        QElapsedTimer t;
        // Started before the process, so the figure includes its launch and exit as well as the
        // query.
        t.start();
        p.start(QStringLiteral(QUADRIVO_SERVER),
                {QStringLiteral("results"), QStringLiteral("--questions"),
                 QStringLiteral("--results"), risultati});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "bench_classe: results --questions fallito: %s\n",
                         p.readAllStandardError().constData());
            return 1;
        }
        tempi.append(double(t.nsecsElapsed()) / 1e6);
        righe = p.readAllStandardOutput().count('\n');
    }
    std::printf("results --questions (processo intero, %lld righe): mediana %.1f ms, min %.1f ms\n",
                qlonglong(righe), mediana(tempi), *std::min_element(tempi.begin(), tempi.end()));

    // The two halves of a data request that misses the cache, in this process.
    {
        QList<double> lettura, json;
        for (int i = 0; i < 5; ++i) {
            ArchivioEsiti a;
            QString errore;
            DatiRaccolti d;
            QElapsedTimer t;
            t.start();
            // A new mark and a new store at each turn make the read start from the beginning of
            // the file instead of fetching only additions.
            ArchivioEsiti::Segno segno;
            if (!a.apri(risultati, Sincronia::Completa, true, errore) ||
                !a.leggi_aggiunte(segno, d.esiti, d.scartati, d.scaricamenti, errore))
                return 1;
            lettura.append(double(t.nsecsElapsed()) / 1e6);
            ConfigurazionePannello c;
            c.numero_domande = domande;
            // Hands over the data already read, so the second figure holds computing and JSON but
            // no file access. The panel is new at each turn too, and has no earlier answer to
            // reuse.
            c.carica = [&d](DatiRaccolti& dati, QString&) {
                dati = d;
                return true;
            };
            Pannello p(c);
            t.restart();
            if (p.dati_json().isEmpty()) return 1;
            json.append(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("pagina, nel processo: lettura di tutto il file dei risultati mediana %.1f ms, "
                    "calcolo e JSON "
                    "mediana %.1f ms\n",
                    mediana(lettura), mediana(json));
    }

    QProcess server;
    server.setWorkingDirectory(cartella.path());
    // Port 0 lets the system choose free ports for both the service and the page, so the bench
    // doesn't clash with a running server; the page's port is then read from the log.
    server.start(QStringLiteral(QUADRIVO_SERVER),
                 {QStringLiteral("serve"), QStringLiteral("verifica.txt"), QStringLiteral("--port"),
                  QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--results"), risultati, QStringLiteral("--panel"),
                  QStringLiteral("127.0.0.1:0")});
    QByteArray log;
    const QRegularExpression pagina(
        QStringLiteral("pagina del docente: http://127\\.0\\.0\\.1:(\\d+)/"));
    QElapsedTimer avvio;
    avvio.start();
    // The pattern is tried on all the log so far, since the line may arrive in pieces. Gives up
    // after 20 seconds.
    while (!pagina.match(QString::fromUtf8(log)).hasMatch() && avvio.elapsed() < 20000) {
        server.waitForReadyRead(500);
        log += server.readAllStandardError();
    }
    const auto m = pagina.match(QString::fromUtf8(log));
    if (!m.hasMatch()) {
        std::fprintf(stderr, "bench_classe: il server non è partito: %s\n", log.constData());
        return 1;
    }
    const quint16 porta = quint16(m.captured(1).toUInt());
    QList<double> fredde, calde;
    qsizetype byte = 0;
    // A second connection to the file the server is using: the server can learn of these
    // deliveries only by reading the file.
    ArchivioEsiti altro;
    QString errore;
    if (!altro.apri(risultati, Sincronia::Normale, true, errore)) {
        std::fprintf(stderr, "bench_classe: %s\n", qPrintable(errore));
        return 1;
    }
    for (int i = 0; i < 5; ++i) {
        // A new delivery, and past the page's cache: read from the file and computed again.
        EsitoRegistrato e;
        e.ricevuto = QDateTime::currentDateTimeUtc();
        e.nome = QStringLiteral("Ritardatario %1").arg(i);
        e.questionario = QStringLiteral("verifica.txt");
        e.ip_messaggio = e.ip_connessione = QStringLiteral("10.0.9.%1").arg(i + 1);
        e.totale = domande;
        e.errate = {{1, 2}, {17, 1}};
        e.esatte = domande - 2;
        if (!altro.registra_esiti({e}, errore)) {
            std::fprintf(stderr, "bench_classe: %s\n", qPrintable(errore));
            return 1;
        }
        // The pause must stand between the delivery and the timed request: asked too soon, the
        // page could answer from its cache and a warm time would be counted as a cold one.
        QThread::msleep(1100);
        fredde.append(richiesta_dati(porta, &byte));
        // Four requests at once after the cold one, with nothing new in the file: five cold times
        // and twenty warm ones in all.
        for (int k = 0; k < 4; ++k)
            calde.append(richiesta_dati(porta, nullptr));
    }
    std::printf(
        "richiesta dei dati della pagina (%lld byte): dopo una consegna nuova mediana %.1f ms "
        "(max %.1f), senza novità mediana %.1f ms\n",
        qlonglong(byte), mediana(fredde), *std::max_element(fredde.begin(), fredde.end()),
        mediana(calde));
    server.terminate();
    // Waits for the server to end before the temporary folder, its working directory, is removed
    // on return.
    server.waitForFinished(10000);
    return 0;
}
