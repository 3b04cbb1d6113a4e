// Prints how long the teacher's page (quadrivo-server docente) takes with 5,000 results in a
// file: the home, a test's page and data, the downloads, and the actions (a name attributed and
// taken back, a rescue file). Medians of a few runs, in ms. Loopback only; nothing asserted.
#include "core/esiti.h"
#include "scramble/cripto.h"
#include "server/esiti/archivio_esiti.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int domande = 30;
constexpr int risultati = 5000;

// Six heading lines, then a fixed shape per question: a title, one line of text with five empty
// ones, four answers with an empty fifth, and the number of the right answer. That number is 1 + d
// % 4, so question 1 has 2, question 3 has 4 and question 4 has 1; riempi() relies on the same
// formula.
QByteArray questionario()
{
    QByteArray q = "inizio\nconsegna\ncorreggi\n100\nVerifica grande\n0\n";
    for (int d = 1; d <= domande; ++d) {
        q += "Domanda " + QByteArray::number(d) + "\n";
        q += "Testo della domanda numero " + QByteArray::number(d) + "\n\n\n\n\n\n";
        q += "prima\nseconda\nterza\nquarta\n\n" + QByteArray::number(1 + d % 4) + "\n";
    }
    return q;
}

bool riempi(const QString& cartella)
{
    // A fixed seed, so that every run stores the same pattern of wrong answers.
    QRandomGenerator caso(2024);
    QList<EsitoRegistrato> esiti;
    QList<Scaricamento> scaricamenti;
    QByteArray elenco;
    const QDateTime inizio = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int s = 0; s < risultati; ++s) {
        EsitoRegistrato e;
        const QString ip =
            QStringLiteral("10.%1.%2.%3").arg(s / 60000).arg(s / 250 % 250).arg(s % 250 + 1);
        e.ricevuto = inizio.addSecs(s);
        e.questionario = QStringLiteral("verifica.txt");
        // The number in the surname is seven times the one in the name. The attribution request in
        // main() spells out two of these names, Studente7 Cognome49 and Studente8 Cognome56, so a
        // change to the pattern must be made there too.
        e.nome = QStringLiteral("Studente%1 Cognome%2").arg(s).arg(s * 7);
        // A few typed wrong, for the class table's names outside the list.
        if (s % 100 != 7) elenco += e.nome.toUtf8() + '\n';
        e.ip_messaggio = e.ip_connessione = ip;
        e.totale = domande;
        // About three answers in ten are wrong. The wrong choice is the one after the right
        // answer, going round after the fourth: question 1 has key 2 and gets 3, question 3 has
        // key 4 and gets 1 + 4 % 4 = 1. It therefore never equals the key.
        for (int d = 1; d <= domande; ++d)
            if (caso.generateDouble() > 0.7) e.errate.append({d, 1 + (1 + d % 4) % 4});
        // Derived from the list of wrong answers, so that right and wrong ones add up to the
        // total.
        e.esatte = domande - int(e.errate.size());
        esiti.append(e);
        // The download's time advances half as fast as the result's, so no download is dated after
        // the result from the same address. The ports run from 20000 to 24999.
        scaricamenti.append({inizio.addSecs(s / 2), ip, false, quint16(20000 + s % 40000)});
    }
    ArchivioEsiti a;
    QString errore;
    QFile q(cartella + QStringLiteral("/verifica.txt"));
    QFile l(cartella + QStringLiteral("/verifica-risultati-classe.txt"));
    // The conditions run in order and stop at the first failure: the archive is opened and filled
    // before the two text files are created.
    if (!a.apri(cartella + QStringLiteral("/verifica-risultati.sqlite"), Sincronia::Normale, false,
                errore) ||
        !a.registra_esiti(esiti, errore) || !a.registra_scaricamenti(scaricamenti, errore) ||
        !q.open(QIODevice::WriteOnly) || !l.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "bench_docente: %s\n", qPrintable(errore));
        return false;
    }
    // The two files are flushed and closed when their QFile objects go out of scope at the return,
    // so main() must start the server only after this method is done.
    q.write(questionario());
    l.write(elenco);
    return true;
}

// The status stays 0 when the connection fails or the reply does not begin with an HTTP/1.1 status
// line; mediana() treats that like any other status but 200.
struct Risposta
{
    int stato = 0;
    QByteArray corpo;
};

// Sends one request on a new connection and blocks until the reply is complete, the server closes,
// or nothing arrives for ten seconds. What has arrived by then is still parsed.
Risposta http(quint16 porta, const QByteArray& richiesta)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    Risposta r;
    if (!s.waitForConnected(5000)) return r;
    s.write(richiesta);
    QByteArray dati;
    const QRegularExpression lunghezza(QStringLiteral("(?i)content-length: *(\\d+)"));
    for (int giri = 0; giri < 3000; ++giri) {
        // False on a close as well as on a timeout. This is how a reply without a Content-Length
        // ends, since get() and post() both ask for the connection to be closed.
        if (!s.waitForReadyRead(10000)) break;
        dati += s.readAll();
        const qsizetype fine = dati.indexOf("\r\n\r\n");
        if (fine < 0) continue;
        const auto m = lunghezza.match(QString::fromLatin1(dati.left(fine)));
        // The 4 is the blank line's \r\n\r\n. With headers of 100 bytes and a declared length of
        // 500, the reply is complete at 604 bytes.
        if (m.hasMatch() && dati.size() >= fine + 4 + m.captured(1).toLongLong()) break;
    }
    const qsizetype fine = dati.indexOf("\r\n\r\n");
    // In "HTTP/1.1 200 OK" the status begins after nine characters, so mid(9, 3) is "200".
    if (dati.startsWith("HTTP/1.1 ")) r.stato = dati.mid(9, 3).toInt();
    r.corpo = fine < 0 ? QByteArray() : dati.mid(fine + 4);
    return r;
}

QByteArray get(const QByteArray& percorso)
{
    return "GET " + percorso + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Sends the object as compact JSON, with the action's name in a header of its own as well as in
// the path chosen by the caller. Content-Length is taken from the encoded bytes, so accented
// letters count for their UTF-8 size.
QByteArray post(const QByteArray& percorso, const QByteArray& azione, const QJsonObject& o)
{
    const QByteArray corpo = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return "POST " + percorso + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Quadrivo-Azione: " + azione +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo;
}

// The median of `volte` runs of `richiesta`, in ms; -1 when one is not answered with 200.
double mediana(quint16 porta, const std::function<QByteArray(int)>& richiesta, int volte = 5)
{
    QList<double> ms;
    for (int i = 0; i < volte; ++i) {
        QElapsedTimer t;
        t.start();
        // The request is built inside the timed stretch, so whatever the lambda does, such as
        // composing a rescue file or reading the class list, is part of the figure.
        const Risposta r = http(porta, richiesta(i));
        ms.append(t.nsecsElapsed() / 1e6);
        // One bad reply ends the series. The caller prints -1.0 on that row and goes on to the
        // next measure.
        if (r.stato != 200) {
            std::fprintf(stderr, "bench_docente: %d %s\n", r.stato, r.corpo.left(200).constData());
            return -1;
        }
    }
    std::sort(ms.begin(), ms.end());
    // With five runs this is the third value in order; with a single run it is that run.
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir cartella;
    if (!cartella.isValid() || !riempi(cartella.path())) return 1;
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system pick a free port, so the number has to be read from the address that
    // the server prints on standard error.
    server.start(QStringLiteral(QUADRIVO_SERVER),
                 {QStringLiteral("docente"), cartella.path(), QStringLiteral("--port"),
                  QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    QByteArray log;
    const QRegularExpression indirizzo(
        QStringLiteral("pagina del docente: http://127\\.0\\.0\\.1:(\\d+)/"));
    quint16 porta = 0;
    // Waits about 20 seconds at most, 200 turns of up to 100 ms. The log is accumulated and
    // searched whole because the line may arrive in pieces.
    for (int i = 0; i < 200 && porta == 0; ++i) {
        server.waitForReadyRead(100);
        log += server.readAllStandardError();
        const auto m = indirizzo.match(QString::fromUtf8(log));
        if (m.hasMatch()) porta = quint16(m.captured(1).toUInt());
    }
    if (porta == 0) {
        std::fprintf(stderr, "bench_docente: la pagina non è partita\n%s", log.constData());
        return 1;
    }
    const QByteArray v = "/verifica/verifica-risultati.sqlite/";
    std::printf("bench_docente: %d risultati, %d domande; mediane in ms (obiettivo: pagine sotto "
                "1000, azioni sotto 200)\n",
                risultati, domande);
    // Flushed after each row, so a figure is visible as soon as it is measured even when the
    // output is not a terminal.
    const auto riga = [&](const char* nome, double ms) {
        std::printf("  %-44s %8.1f\n", nome, ms);
        std::fflush(stdout);
    };
    riga("home: /verifiche", mediana(porta, [](int) { return get("/verifiche"); }));
    riga("verifica: la pagina", mediana(porta, [&](int) { return get(v); }));
    // The first data request builds the view; the later ones are the page's refreshes.
    riga("verifica: i dati, la prima volta", mediana(
                                                 porta, [&](int) { return get(v + "dati"); }, 1));
    riga("verifica: i dati, aggiornamento", mediana(porta, [&](int) { return get(v + "dati"); }));
    riga("scarica: classe per Excel",
         mediana(porta, [&](int) { return get(v + "classe.csv?excel=1"); }));
    riga("scarica: risultati CSV", mediana(porta, [&](int) { return get(v + "risultati.csv"); }));
    riga("scarica: per domanda", mediana(porta, [&](int) { return get(v + "domande.csv"); }));
    riga("scarica: copia del file dei risultati",
         mediana(porta, [&](int) { return get(v + "copia.sqlite"); }));
    // Even runs attribute the typed name and odd runs take it back with an empty student, so each
    // run changes something. Studente7 is one of the names left out of the class list (7 % 100 is
    // 7), while Studente8 is on it. After five runs, 0 to 4, the name is left attributed.
    riga("azione: attribuisci un nome", mediana(porta, [&](int i) {
             return post(v + "assegna", "assegna",
                         {{QStringLiteral("digitato"), QStringLiteral("Studente7 Cognome49")},
                          {QStringLiteral("studente"),
                           i % 2 ? QString() : QStringLiteral("Studente8 Cognome56")}});
         }));
    // Each run sends a different student and file name, so no run repeats an earlier import. The
    // password goes into the message padded with spaces to 12 characters but is posted unpadded;
    // the scrambled bytes travel as Base64 because JSON holds only text.
    riga("azione: importa un file di recupero", mediana(porta, [&](int i) {
             EsitoStudente e;
             e.nome = "Recupero " + QByteArray::number(i);
             e.ip_messaggio = "10.9.9.9";
             e.esatte = domande;
             e.totale = domande;
             Testo m = componi_esiti(QByteArray("consegna").leftJustified(12, ' '), e);
             cripto_testo(m, 173);
             return post(v + "importa", "importa",
                         {{QStringLiteral("nome"), QStringLiteral("r%1.esito").arg(i)},
                          {QStringLiteral("password"), QStringLiteral("consegna")},
                          {QStringLiteral("contenuto"), QString::fromLatin1(m.toBase64())}});
         }));
    // Posts back the list that is on disk at that moment, so this has to come before the step that
    // removes it.
    riga("azione: salva l'elenco della classe", mediana(porta, [&](int) {
             QFile l(cartella.filePath(QStringLiteral("verifica-risultati-classe.txt")));
             l.open(QIODevice::ReadOnly);
             return post(v + "elenco", "elenco",
                         {{QStringLiteral("testo"), QString::fromUtf8(l.readAll())}});
         }));
    // The same without a class list: no names to match against it.
    riga("azione: togli l'elenco della classe",
         mediana(
             porta,
             [&](int) {
                 // The empty text takes the list away. It is timed once, because a second run
                 // would find no list to remove.
                 return post(v + "elenco", "elenco", {{QStringLiteral("testo"), QString()}});
             },
             1));
    // Also a single run: a median over several would mostly show the refresh, which the next row
    // measures.
    riga("verifica senza elenco: i dati, la prima volta",
         mediana(
             porta, [&](int) { return get(v + "dati"); }, 1));
    riga("verifica senza elenco: i dati, aggiornamento",
         mediana(porta, [&](int) { return get(v + "dati"); }));
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
