#include "server/comandi/comandi.h"
#include "server/comandi/comando_archivio.h"

#include <QCoreApplication>
#include <QGuiApplication>
#ifdef Q_OS_WIN
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#endif

#include <memory>

int main(int argc, char* argv[])
{
    // Qt's own event dispatcher rather than GLib's: with thousands of connections GLib spends
    // its time walking lists of sources for every socket that opens or closes.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    // The archive draws PDF with fonts, which takes Qt's GUI; without a display on a server.
    std::unique_ptr<QCoreApplication> app;
    QStringList argomenti;
    for (int i = 1; i < argc; ++i)
        argomenti.append(QString::fromLocal8Bit(argv[i]));
    if (vuole_archivio(argomenti)) {
#ifndef Q_OS_WIN
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("quadrivo-server"));
#ifdef Q_OS_WIN
    // The teacher's folder carries Qt's Italian texts (qt.conf says where): the system's
    // messages the server passes on, such as a port already in use, read in Italian too.
    QTranslator qt_italiano;
    if (qt_italiano.load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_italiano);
#endif
    return esegui_comando(QCoreApplication::arguments().mid(1));
}
