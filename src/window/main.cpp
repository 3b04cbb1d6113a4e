#include "core/impostazioni.h"
#include "platform/servizi_qt.h"
#include "window/quizz.h"

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
