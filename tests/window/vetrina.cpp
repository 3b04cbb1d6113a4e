// Shows the window with one sample question, for looking at it under Xvfb:
//   vetrina RISPOSTE [lunga] [IMMAGINE]
// RISPOSTE 0..5 answers; "lunga" makes the second answer a full 80-character field of wide
// letters; IMMAGINE is a picture file shown as the question's medium. Dialogs are answered by
// script; the program runs until it is killed.

#include "support/finti.h"
#include "window/quizz.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
    ServiziFinti f;
    quizz w(f.servizi(), Impostazioni{});
    w.imposta_tempo(3600);
    w.durata = 3600;

    Domanda& d = w.quiz(1);
    d.testo(1).store("Quale di queste citta' e' la capitale d'Italia? Scegli una sola risposta.");
    d.testo(2).store("(domanda di prova)");
    for (int j = 3; j <= 5; ++j)
        d.testo(j).store("");
    for (int j = 1; j <= 5; ++j)
        d.risposta(j).store("");
    const QList<Testo> risposte = {"Napoli", "Roma", "Milano", "Torino", "Firenze"};
    for (int j = 1; j <= n; ++j)
        d.risposta(j).store(risposte[j - 1]);
    if (lunga && n >= 2) d.risposta(2).store(Testo(80, 'W'));
    d.nrisp = qint16(n);
    if (!immagine.isEmpty()) {
        QDir().mkdir(QStringLiteral("media"));
        QFile::copy(immagine, QStringLiteral("media/_foto"));
        w.criptofile(QStringLiteral("media/_foto"));
        d.media.store("foto");
        d.tipo_media.store("imma");
    }
    Estrazione& e = w.estratti(1);
    e.numero = 1;
    e.nrisp = d.nrisp;
    for (int k = 1; k <= 5; ++k)
        e.ordine(k) = qint16(k);
    e.pos_corretta = 2;
    w.numero_quiz = 1;
    w.Cmdconferma->setEnabled(true);
    w.Txtnumquiz->show();
    w.Lbl_tempo->show();
    w.show();
    w.activateWindow();
    w.prossima_domanda();
    w.OptR2->setChecked(true);
    return app.exec();
}
