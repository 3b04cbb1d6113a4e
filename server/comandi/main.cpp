#include "server/comandi/comandi.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // Qt's own event dispatcher rather than GLib's: with thousands of connections GLib spends
    // its time walking lists of sources for every socket that opens or closes.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quadrivo-server"));
    return esegui_comando(QCoreApplication::arguments().mid(1));
}
