#include "core/cp1252.h"
#include "core/impostazioni.h"
#include "link/diario_file.h"
#include "platform/segnali.h"
#include "platform/servizi_qt.h"
#include "testrun/testi.h"
#include "window/lingua.h"
#include "window/quizz.h"
#include "window/scala.h"

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Whether a window can be shown at all: without a display Qt would abort before any message.
bool schermo_disponibile()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (const char* variabile : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* valore = std::getenv(variabile);
        if (valore && *valore) return true;
    }
    return false;
#else
    return true;
#endif
}

// A settings error stops the program before the window: always on standard error, and in a
// dialog too when there is a screen to show it on.
int errore_impostazioni(int argc, char* argv[], const QString& errore)
{
    std::fprintf(stderr, "quadrivo: %s\n", errore.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!schermo_disponibile()) return 1;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A display that cannot be reached falls back to no screen instead of aborting.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland;offscreen");
#endif
    QApplication app(argc, argv);
    const QString piattaforma = QGuiApplication::platformName();
    if (piattaforma == QStringLiteral("offscreen") || piattaforma == QStringLiteral("minimal"))
        return 1;
    QMessageBox::critical(nullptr, da_cp1252(testi::titolo_errore), errore);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Read before the window system is touched, so that a mistake is reported with or without
    // a display.
    Impostazioni impostazioni;
    QString errore;
    if (!leggi_impostazioni(nome_file_impostazioni, impostazioni, errore))
        return errore_impostazioni(argc, argv, errore);

    // The scala setting works through Qt's scale factor, which must be set before the
    // application exists.
    applica_scala(impostazioni.scala);
    QApplication app(argc, argv);
    carica_traduzioni_qt(app);
    app.setQuitOnLastWindowClosed(false);
    rifiuta_segnali(&app);

    // Logging off or shutting down must not close a running test.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager& sessione) {
        if (sessione.allowsInteraction()) sessione.cancel();
    });

    DialoghiQt dialoghi;
    OrologioQt orologio;
    CasualeQt casuale;
    ProcessiQt processi;
    TerminazioneQt terminazione;
    quizz finestra(Servizi{dialoghi, orologio, casuale, processi, terminazione}, impostazioni,
                   quizz::Costruzione::PrimaLaCornice);
    dialoghi.imposta_genitore(&finestra);
    // On screen first, then made: the window maps while its controls are built, and they are
    // all in place before the event loop gets to its first paint.
    finestra.show();
    finestra.completa();
    // A test that a crash interrupted is offered before anything else, from the event loop so
    // that its end can end the program.
    QTimer::singleShot(0, &finestra, [&finestra] { finestra.apri_diario(nome_file_diario); });
    return app.exec();
}
