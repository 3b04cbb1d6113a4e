#include "core/impostazioni.h"
#include "platform/servizi_qt.h"
#include "window/lingua.h"
#include "window/quizz.h"
#include "window/scala.h"

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>

int main(int argc, char* argv[])
{
    // The scala setting works through Qt's scale factor, which must be set before the
    // application exists; a malformed file is reported below, once there is one.
    {
        Impostazioni prima;
        QString ignorato;
        if (leggi_impostazioni(nome_file_impostazioni, prima, ignorato)) applica_scala(prima.scala);
    }
    QApplication app(argc, argv);
    carica_traduzioni_qt(app);
    app.setQuitOnLastWindowClosed(false);

    Impostazioni impostazioni;
    QString errore;
    if (!leggi_impostazioni(nome_file_impostazioni, impostazioni, errore)) {
        QMessageBox::critical(nullptr, QStringLiteral("Quadrivo"), errore);
        return 1;
    }

    // Logging off or shutting down must not close a running test.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager& sessione) {
        if (sessione.allowsInteraction())
            sessione.cancel();
    });

    DialoghiQt dialoghi;
    OrologioQt orologio;
    CasualeQt casuale;
    ProcessiQt processi;
    TerminazioneQt terminazione;
    quizz finestra(Servizi{dialoghi, orologio, casuale, processi, terminazione}, impostazioni);
    dialoghi.imposta_genitore(&finestra);
    finestra.show();
    return app.exec();
}
