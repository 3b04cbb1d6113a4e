// The yardstick for the client's start: a bare Qt window of the client's size that loads Qt's
// Italian translations, as the client does, and shows nothing else.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTranslator traduttore;
    if (traduttore.load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&traduttore);
    QWidget finestra;
    const double dpi = finestra.screen() ? finestra.screen()->logicalDotsPerInch() : 96.0;
    finestra.setFixedSize(qRound(12480 * dpi / 1440.0), qRound(11130 * dpi / 1440.0));
    finestra.show();
    return app.exec();
}
