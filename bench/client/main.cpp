// Figures for the client with a questionnaire of 299 questions (no assertions):
//  - from the end of the receive window to the first question on screen (goal < 20 ms), beside a
//    plain split of the same text into lines, in the same run;
//  - resident memory once it is loaded (goal < 80 MB);
//  - CPU used during a real 7-second receive window over loopback (goal < 2 % of a core).
// The start password is answered at once: the student's typing is not the program's time.

#include "core/numeri.h"
#include "link/scaricamento.h"
#include "platform/servizi_qt.h"
#include "scramble/cripto.h"
#include "support/finestra.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

Testo riga(const char* cosa, int d, int k)
{
    // Lines near the full 80 characters, as teachers write them.
    return Testo(cosa) + ' ' + Testo::number(d) + '.' + Testo::number(k) + ' ' + Testo(60, 'x') +
           '\n';
}

Testo questionario(int domande)
{
    Testo corpo;
    for (int d = 1; d <= domande; ++d) {
        corpo += "Domanda " + Testo::number(d) + (d == 1 ? " (tempo=60)" : "") + '\n';
        for (int k = 1; k <= 5; ++k)
            corpo += riga("Testo", d, k);
        corpo += '\n';
        for (int k = 1; k <= 5; ++k)
            corpo += riga("Risposta", d, k);
        corpo += Testo::number((d % 5) + 1) + '\n';
    }
    const Testo testata = "via\ncons\ncorr\n100\n-\n";
    const qint64 n = testata.size() + 8 + corpo.size();
    return testata + Testo::number(n - 1).rightJustified(7, '0') + '\n' + corpo;
}

double cpu_ms()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

qint64 vmrss_kb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& r : f.readAll().split('\n'))
        if (r.startsWith("VmRSS:")) return r.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Misure
{
    std::vector<double> v;
    void aggiungi(double x) { v.push_back(x); }
    double mediana()
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double minimo() { return *std::min_element(v.begin(), v.end()); }
    double massimo() { return *std::max_element(v.begin(), v.end()); }
};

// A server in this process that sends `cifrato` to each client right after its access code.
struct ServerDiProva
{
    explicit ServerDiProva(const Testo& cifrato) : cifrato(cifrato)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, this] {
                    if (s->bytesAvailable() < 10) return;
                    s->readAll();
                    s->write(this->cifrato);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString indirizzo() const { return QStringLiteral("127.0.0.1[%1]").arg(server.serverPort()); }

    Testo cifrato;
    QTcpServer server;
};

// The student's first steps on the window: name, server, then the download button.
void scarica(quizz& f, const QString& indirizzo)
{
    QTest::keyClick(controllo<QLineEdit>(f, QStringLiteral("TxtNomealunno")), Qt::Key_Return);
    controllo<QLineEdit>(f, QStringLiteral("TxtNomeserver"))->setText(indirizzo);
    QTest::keyClick(controllo<QLineEdit>(f, QStringLiteral("TxtNomeserver")), Qt::Key_Return);
    controllo<QPushButton>(f, QStringLiteral("Cmdsock"))->click();
}

// Runs the event loop until `fatto` holds, at most `ms` milliseconds.
template <typename Condizione>
void attendi(Condizione fatto, int ms)
{
    QEventLoop ciclo;
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, &ciclo, &QEventLoop::quit);
    QTimer controllo_periodico;
    QObject::connect(&controllo_periodico, &QTimer::timeout, &ciclo, [&] {
        if (fatto()) ciclo.quit();
    });
    limite.start(ms);
    controllo_periodico.start(5);
    if (!fatto()) ciclo.exec();
}

// From the end of the receive window to the first question: the steps that follow the window
// (caption, clock, unscramble, header, checks, password, records, draw, first question) run from
// the download's finestra_chiusa to its arrivato, which the window handles first; the window is
// then painted once. The window itself is kept short: it is not what is measured.
void prima_domanda(const Testo& chiaro)
{
    const int giri = 15;
    Misure avvio, disegno, divisione;
    qint64 rss_kb = 0;
    Testo cifrato = chiaro;
    cripto_testo(cifrato, Impostazioni{}.chiave_iniziale_testo);
    ServerDiProva server(cifrato);
    for (int g = 0; g < giri; ++g) {
        ServiziFinti finti;
        OrologioQt orologio;
        CasualeQt casuale;
        finti.dialoghi.risposte.enqueue("via");
        Impostazioni impostazioni;
        impostazioni.finestra_ricezione_ms = 300;
        quizz f(Servizi{finti.dialoghi, orologio, casuale, finti.processi, finti.terminazione},
                impostazioni);
        f.show();
        QCoreApplication::processEvents();

        auto* scaricamento = f.findChild<Scaricamento*>(QStringLiteral("Winprova2"));
        QElapsedTimer t;
        double logica = -1;
        QObject::connect(scaricamento, &Scaricamento::finestra_chiusa, [&] { t.start(); });
        QObject::connect(scaricamento, &Scaricamento::arrivato,
                         [&] { logica = t.nsecsElapsed() / 1e6; });
        scarica(f, server.indirizzo());
        attendi([&] { return logica >= 0; }, 10000);
        // The paint is timed on its own and added: the wait above is not the program's time.
        QElapsedTimer pittura;
        pittura.start();
        f.repaint();
        const double totale = logica + pittura.nsecsElapsed() / 1e6;
        if (f.prova().numero_quiz != 299 || f.prova().corrente != 2) {
            std::printf("unexpected: %d questions loaded\n", int(f.prova().numero_quiz));
            return;
        }
        avvio.aggiungi(logica);
        disegno.aggiungi(totale);
        if (g == giri - 1) rss_kb = vmrss_kb();

        QElapsedTimer p;
        p.start();
        const QList<Testo> righe = chiaro.split('\n');
        divisione.aggiungi(p.nsecsElapsed() / 1e6);
        if (righe.size() < 299 * 13) return;
    }
    std::printf("questionnaire: 299 questions, %lld bytes\n", qint64(chiaro.size()));
    std::printf("end of window -> first question shown: median %.2f ms (min %.2f, max %.2f)\n",
                avvio.mediana(), avvio.minimo(), avvio.massimo());
    std::printf("  ... and painted:                     median %.2f ms (min %.2f, max %.2f)"
                "   goal < 20 ms\n",
                disegno.mediana(), disegno.minimo(), disegno.massimo());
    std::printf("plain split of the same text into lines: median %.3f ms\n", divisione.mediana());
    std::printf("resident memory with the questionnaire loaded: %.1f MB   goal < 80 MB\n",
                rss_kb / 1024.0);
}

// Where the time after the window goes: the same steps one by one, on the model, then shown by a
// fresh window.
void scomposizione(const Testo& chiaro)
{
    ServiziFinti finti;
    CasualeQt casuale;
    quizz f(Servizi{finti.dialoghi, finti.orologio, casuale, finti.processi, finti.terminazione},
            Impostazioni{});
    f.show();
    QCoreApplication::processEvents();
    Testo dati = chiaro;
    cripto_testo(dati, Impostazioni{}.chiave_iniziale_testo);
    Prova prova;
    qint32 cursore = 1;
    QElapsedTimer t;
    const auto passo = [&t](const char* nome) {
        std::printf("  %-28s %8.2f ms\n", nome, t.nsecsElapsed() / 1e6);
        t.restart();
    };
    t.start();
    cripto_testo(dati, Impostazioni{}.chiave_iniziale_testo);
    passo("unscramble");
    carica_testata(prova.testata, dati, cursore);
    passo("header");
    carica_quiz(prova, dati, cursore);
    passo("records (carica_quiz)");
    mischiatutto(prova, casuale, "ROSSI MARIO", prova.numero_quiz);
    passo("draw (mischiatutto)");
    f.inizia_prova(prova);
    passo("first question shown");
    f.repaint();
    passo("paint");
}

// A real window of 7 seconds on the real clock, the questionnaire sent by a server in this
// process right after the access code; CPU is read when the window has ended (at the first
// dialog).
void cpu_finestra(const Testo& chiaro)
{
    Testo cifrato = chiaro;
    cripto_testo(cifrato, Impostazioni{}.chiave_iniziale_testo);
    ServerDiProva server(cifrato);

    ServiziFinti finti;
    OrologioQt orologio;
    CasualeQt casuale;
    quizz f(Servizi{finti.dialoghi, orologio, casuale, finti.processi, finti.terminazione},
            Impostazioni{});
    f.show();
    double cpu_alla_fine = 0;
    qint64 ms_alla_fine = 0;
    QElapsedTimer t;
    finti.dialoghi.durante = [&](const DialogoVisto&) {
        if (cpu_alla_fine == 0) {
            cpu_alla_fine = cpu_ms();
            ms_alla_fine = t.elapsed();
        }
    };
    finti.dialoghi.risposte.enqueue("via");
    QCoreApplication::processEvents();
    const double cpu_prima = cpu_ms();
    t.start();
    scarica(f, server.indirizzo());
    // Waits without polling: the first dialog ends the loop.
    QEventLoop ciclo;
    QTimer::singleShot(20000, &ciclo, &QEventLoop::quit);
    auto* scaricamento = f.findChild<Scaricamento*>(QStringLiteral("Winprova2"));
    QObject::connect(scaricamento, &Scaricamento::arrivato, &ciclo, &QEventLoop::quit);
    QObject::connect(scaricamento, &Scaricamento::fallito, &ciclo, &QEventLoop::quit);
    ciclo.exec();
    const double usati = cpu_alla_fine - cpu_prima;
    std::printf("receive window: %lld ms elapsed, %.1f ms CPU = %.2f %% of a core"
                "   goal < 2 %%\n",
                ms_alla_fine, usati, 100.0 * usati / double(qMax<qint64>(ms_alla_fine, 1)));
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Testo chiaro = questionario(299);
    // The offscreen platform cannot raise windows and says so at every show; that is noise here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    prima_domanda(chiaro);
    std::printf("the same steps one by one:\n");
    scomposizione(chiaro);
    cpu_finestra(chiaro);
    return 0;
}
