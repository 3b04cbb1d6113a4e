// What a screen reader reads through QAccessible: Italian names for every control the student
// uses, the question and each option with its letter and answer, the picture by its file name,
// and a clock panel that is read on request and announces only 10, 5 and 1 minutes left.

#include "support/finti.h"
#include "window/quizz.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

struct Finestra
{
    ServiziFinti f;
    quizz w{f.servizi(), Impostazioni{}};
};

QString testo(QObject* o, QAccessible::Text t)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(t) : QString();
}

// Every accessibility event about the clock panel.
QList<QAccessible::Event> eventi_pannello;
QObject* pannello = nullptr;
void registra(QAccessibleEvent* e)
{
    if (e->object() == pannello) eventi_pannello << e->type();
}

} // namespace

class TestAccessibilita : public QObject
{
    Q_OBJECT

  private slots:
    void nomi_dei_controlli();
    void domanda_e_opzioni();
    void pannello_del_tempo();
};

void TestAccessibilita::nomi_dei_controlli()
{
    Finestra s;
    quizz& w = s.w;
    const QList<QPair<QWidget*, QString>> attesi = {
        {w.TxtNomealunno, QStringLiteral("Cognome e nome")},
        {w.TxtNomeserver, QStringLiteral("Nome del server o indirizzo ip")},
        {w.Cmdsock, QStringLiteral("Carico questionario dal SERVER")},
        {w.Cmdconferma, QStringLiteral("Passo alla prossima domanda!")},
        {w.Cmdinvio, QStringLiteral("INVIO AL SERVER risultati")},
        {w.Txttesto, QStringLiteral("Domanda")},
        {w.Txtrisposta, QStringLiteral("Risposte")},
        {w.Txtnumquiz, QStringLiteral("Numero della domanda")},
        {w.Lbl_tempo, QStringLiteral("Tempo rimanente")},
        {w.Pictimg, QStringLiteral("Immagine della domanda")},
        {w.OptR1, QStringLiteral("Risposta A")},
        {w.OptR5, QStringLiteral("Risposta E")},
    };
    for (const auto& [controllo, nome] : attesi)
        QCOMPARE(testo(controllo, QAccessible::Name), nome);
    for (QWidget* c : QList<QWidget*>{w.TxtNomealunno, w.TxtNomeserver, w.Cmdconferma})
        QVERIFY2(!testo(c, QAccessible::Description).isEmpty(), qPrintable(c->objectName()));
}

void TestAccessibilita::domanda_e_opzioni()
{
    Finestra s;
    quizz& w = s.w;
    w.imposta_tempo(3600);
    Domanda& d = w.quiz(1);
    d.testo(1).store("Quale fiume");
    d.testo(2).store("");
    d.testo(3).store("attraversa Roma?");
    d.testo(4).store("");
    d.testo(5).store("");
    d.risposta(1).store("Arno");
    d.risposta(2).store("Tevere");
    d.risposta(3).store("Po");
    d.nrisp = 3;
    Estrazione& e = w.estratti(1);
    e.numero = 1;
    e.ordine(1) = 2;
    e.ordine(2) = 3;
    e.ordine(3) = 1;
    e.pos_corretta = 1;
    w.numero_quiz = 1;
    w.prossima_domanda();

    QCOMPARE(testo(w.Txttesto, QAccessible::Description),
             QStringLiteral("Quale fiume\nattraversa Roma?"));
    QCOMPARE(testo(w.OptR1, QAccessible::Name), QStringLiteral("A) Tevere"));
    QCOMPARE(testo(w.OptR2, QAccessible::Name), QStringLiteral("B) Po"));
    QCOMPARE(testo(w.OptR3, QAccessible::Name), QStringLiteral("C) Arno"));
    QCOMPARE(testo(w.OptR4, QAccessible::Name), QStringLiteral("Risposta D"));

    w.mostra_figura(QImage(8, 8, QImage::Format_RGB32), QStringLiteral("cartina.png"));
    QCOMPARE(testo(w.Pictimg, QAccessible::Description), QStringLiteral("cartina.png"));
}

void TestAccessibilita::pannello_del_tempo()
{
    Finestra s;
    quizz& w = s.w;
    pannello = w.Lbl_tempo;
    eventi_pannello.clear();
    QAccessible::installUpdateHandler(registra);
    QAccessible::setActive(true); // as when a screen reader listens
    const auto ripristina = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });

    w.durata = 720;
    w.imposta_tempo(w.durata);
    w.Lbl_tempo->show();
    QStringList nomi;
    // Twelve minutes and a bit, one tick each 10 seconds of the fake clock.
    for (int t = 0; t <= 750; t += 10) {
        w.Tm_tempo_Timer();
        w.avvisa_tempo();
        s.f.orologio.avanza(10);
        // Read on request: the panel's current text is its description.
        QCOMPARE(testo(w.Lbl_tempo, QAccessible::Description), w.Lbl_tempo->text());
        const QString nome = testo(w.Lbl_tempo, QAccessible::Name);
        if (nomi.isEmpty() || nomi.last() != nome) nomi << nome;
    }
    QCOMPARE(nomi, (QStringList{QStringLiteral("Tempo rimanente"),
                                QStringLiteral("Tempo rimanente: mancano 10 minuti alla fine"),
                                QStringLiteral("Tempo rimanente: mancano 5 minuti alla fine"),
                                QStringLiteral("Tempo rimanente: manca 1 minuto alla fine")}));
    // Nothing spoken at each tick: at most the three announcements, each a name change and an
    // alert. (The headless platform has no active accessibility bridge, so Qt may drop every
    // event before the handler; a desktop with a screen reader delivers them.)
    QVERIFY2(eventi_pannello.size() <= 6, qPrintable(QString::number(eventi_pannello.size())));
    QVERIFY(eventi_pannello.count(QAccessible::Alert) == eventi_pannello.size() / 2);
}

QTEST_MAIN(TestAccessibilita)
#include "test_accessibilita.moc"
