// How busy the client is while its receive window waits: the processor time the whole process
// used over the seven seconds, against the wall-clock time. Prints figures; asserts nothing.

#include "platform/servizi_qt.h"
#include "support/finti.h"
#include "window/quizz.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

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
    finestra.TxtNomealunno_Click();
    finestra.TxtNomeserver_Click();
    finestra.TxtNomeserver->setText(QStringLiteral("127.0.0.1[%1]").arg(server.serverPort()));

    QElapsedTimer parete;
    const std::clock_t cpu_prima = std::clock();
    parete.start();
    finestra.Cmdsock->click();
    const double cpu_ms = 1000.0 * double(std::clock() - cpu_prima) / CLOCKS_PER_SEC;
    const qint64 parete_ms = parete.elapsed();

    std::printf("receive window: %lld ms wall, %.1f ms processor, %.2f%% of one core\n",
                static_cast<long long>(parete_ms), cpu_ms,
                parete_ms > 0 ? 100.0 * cpu_ms / double(parete_ms) : 0.0);
    return 0;
}
