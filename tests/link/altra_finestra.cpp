// Another program's window, for the test of leaving the client's window: it shows itself, takes
// the activation, and ends after the time given in ms.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel finestra(QStringLiteral("un altro programma"));
    finestra.setObjectName(QStringLiteral("altra"));
    finestra.resize(300, 120);
    finestra.show();
    finestra.raise();
    finestra.activateWindow();
    QTimer::singleShot(argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1500, &app,
                       &QApplication::quit);
    return app.exec();
}
