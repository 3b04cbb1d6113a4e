// Shows the window with one sample question, for looking at it under Xvfb:
//   vetrina RISPOSTE [lunga] [IMMAGINE]
// RISPOSTE 0..5 answers; "lunga" makes the second answer a full 80-character field of wide
// letters; IMMAGINE is a picture file shown as the question's medium. Dialogs are answered by
// script; the program runs until it is killed.

#include "scramble/cripto.h"
#include "support/finestra.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList arg = app.arguments();
    const int n = arg.value(1, QStringLiteral("5")).toInt();
    const bool lunga = arg.contains(QStringLiteral("lunga"));
    QString immagine;
    for (int k = 2; k < arg.size(); ++k)
        if (arg[k] != QLatin1String("lunga")) immagine = arg[k];

    QTemporaryDir cartella;
    QDir::setCurrent(cartella.path());
    Finestra s;
    quizz& w = s.w;
    w.imposta_tempo(3600);

    Prova p;
    p.durata = 3600;
    QList<Testo> risposte = QList<Testo>{"Napoli", "Roma", "Milano", "Torino", "Firenze"}.mid(0, n);
    if (lunga && n >= 2) risposte[1] = Testo(80, 'W');
    Testo media;
    Testo tipo;
    if (!immagine.isEmpty()) {
        QDir().mkdir(QStringLiteral("media"));
        QFile::copy(immagine, QStringLiteral("media/_foto"));
        cripto_file(QStringLiteral("media/_foto"), Impostazioni{}.chiave_iniziale_file);
        media = "foto";
        tipo = "imma";
    }
    metti_domanda(p, 1,
                  {"Quale di queste citta' e' la capitale d'Italia? Scegli una sola risposta.",
                   "(domanda di prova)"},
                  risposte, 2, media, tipo);
    metti_posto(p, 1, 1, {1, 2, 3, 4, 5}, 2);
    p.numero_quiz = 1;
    p.corrente = 1;

    s.c(QStringLiteral("Txtnumquiz"))->show();
    s.c(QStringLiteral("Lbl_tempo"))->show();
    w.show();
    w.activateWindow();
    w.inizia_prova(p);
    opzione(w, 2)->setChecked(true);
    return app.exec();
}
