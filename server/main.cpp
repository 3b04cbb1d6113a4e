/*
 * Hands the arguments, minus the program name, to esegui_comando and returns its result.
 */
#include "server/comandi.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quadrivo-server"));
    return esegui_comando(QCoreApplication::arguments().mid(1));
}
