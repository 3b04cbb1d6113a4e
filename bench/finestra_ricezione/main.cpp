// How busy the client is while its receive window waits: the processor time the whole process
// used over the seven seconds, against the wall-clock time. Prints figures; asserts nothing.

#include "link/scaricamento.h"
#include "platform/servizi_qt.h"
#include "support/finestra.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // A server that accepts and says nothing: the window runs its full length.
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }

    ServiziFinti finti;
    OrologioQt orologio;
    quizz finestra(
        Servizi{finti.dialoghi, orologio, finti.casuale, finti.processi, finti.terminazione},
        Impostazioni{});
    QTest::keyClick(controllo<QLineEdit>(finestra, QStringLiteral("TxtNomealunno")), Qt::Key_Return);
    auto* server_box = controllo<QLineEdit>(finestra, QStringLiteral("TxtNomeserver"));
    server_box->setText(QStringLiteral("127.0.0.1[%1]").arg(server.serverPort()));
    QTest::keyClick(server_box, Qt::Key_Return);

    // The window's end is the download's finestra_chiusa; the loop waits for it without polling.
    QEventLoop ciclo;
    QTimer::singleShot(20000, &ciclo, &QEventLoop::quit);
    QObject::connect(finestra.findChild<Scaricamento*>(QStringLiteral("Winprova2")),
                     &Scaricamento::finestra_chiusa, &ciclo, &QEventLoop::quit);

    QElapsedTimer parete;
    const std::clock_t cpu_prima = std::clock();
    parete.start();
    controllo<QPushButton>(finestra, QStringLiteral("Cmdsock"))->click();
    ciclo.exec();
    const double cpu_ms = 1000.0 * double(std::clock() - cpu_prima) / CLOCKS_PER_SEC;
    const qint64 parete_ms = parete.elapsed();

    std::printf("receive window: %lld ms wall, %.1f ms processor, %.2f%% of one core\n",
                static_cast<long long>(parete_ms), cpu_ms,
                parete_ms > 0 ? 100.0 * cpu_ms / double(parete_ms) : 0.0);
    return 0;
}
