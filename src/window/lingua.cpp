#include "window/lingua.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool carica_traduzioni_qt(QCoreApplication& applicazione)
{
    auto* traduttore = new QTranslator(&applicazione);
    const bool caricato =
        traduttore->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!caricato) {
        delete traduttore;
        return false;
    }
    applicazione.installTranslator(traduttore);
    return true;
}
