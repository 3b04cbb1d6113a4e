// What a screen reader reads through QAccessible: Italian names for every control the student
// uses, the question and each option with its letter and answer, the picture by its file name,
// and a clock panel that is read on request and announces only 10, 5 and 1 minutes left.

#include "support/finestra.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

QString testo(QObject* o, QAccessible::Text t)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(t) : QString();
}

// Every accessibility event about the clock panel, with the name it had then: what a screen
// reader would be told.
QStringList eventi_pannello;
QObject* pannello = nullptr;
void registra(QAccessibleEvent* e)
{
    if (e->object() != pannello) return;
    const QString tipo = e->type() == QAccessible::Alert         ? QStringLiteral("alert")
                         : e->type() == QAccessible::NameChanged ? QStringLiteral("name")
                                                                 : QString::number(e->type(), 16);
    eventi_pannello << tipo + QStringLiteral(": ") + testo(pannello, QAccessible::Name);
}

} // namespace

class TestAccessibilita : public QObject
{
    Q_OBJECT

  private slots:
    void nomi_dei_controlli();
    void domanda_e_opzioni();
    void ordine_delle_opzioni();
    void pannello_del_tempo();
};

void TestAccessibilita::nomi_dei_controlli()
{
    Finestra s;
    const QList<QPair<QString, QString>> attesi = {
        {QStringLiteral("TxtNomealunno"), QStringLiteral("Cognome e nome")},
        {QStringLiteral("TxtNomeserver"), QStringLiteral("Nome del server o indirizzo ip")},
        {QStringLiteral("Cmdsock"), QStringLiteral("Carico questionario dal SERVER")},
        {QStringLiteral("Cmdconferma"), QStringLiteral("Passo alla prossima domanda!")},
        {QStringLiteral("Cmdinvio"), QStringLiteral("INVIO AL SERVER risultati")},
        {QStringLiteral("Txttesto"), QStringLiteral("Domanda")},
        {QStringLiteral("Txtrisposta"), QStringLiteral("Risposte")},
        {QStringLiteral("Txtnumquiz"), QStringLiteral("Numero della domanda")},
        {QStringLiteral("Lbl_tempo"), QStringLiteral("Tempo rimanente")},
        {QStringLiteral("Pictimg"), QStringLiteral("Immagine della domanda")},
        {QStringLiteral("OptR1"), QStringLiteral("Risposta A")},
        {QStringLiteral("OptR5"), QStringLiteral("Risposta E")},
    };
    for (const auto& [controllo, nome] : attesi)
        QCOMPARE(testo(s.c(controllo), QAccessible::Name), nome);
    for (const char* c : {"TxtNomealunno", "TxtNomeserver", "Cmdconferma"})
        QVERIFY2(!testo(s.c(QLatin1String(c)), QAccessible::Description).isEmpty(), c);
}

void TestAccessibilita::domanda_e_opzioni()
{
    Finestra s;
    quizz& w = s.w;
    w.imposta_tempo(3600);
    Prova p;
    metti_domanda(p, 1, {"Quale fiume", "", "attraversa Roma?"}, {"Arno", "Tevere", "Po"}, 1);
    metti_posto(p, 1, 1, {2, 3, 1}, 1);
    p.numero_quiz = 1;
    p.corrente = 1;
    w.inizia_prova(p);

    QCOMPARE(testo(s.c(QStringLiteral("Txttesto")), QAccessible::Description),
             QStringLiteral("Quale fiume\nattraversa Roma?"));
    QCOMPARE(testo(opzione(w, 1), QAccessible::Name), QStringLiteral("A) Tevere"));
    QCOMPARE(testo(opzione(w, 2), QAccessible::Name), QStringLiteral("B) Po"));
    QCOMPARE(testo(opzione(w, 3), QAccessible::Name), QStringLiteral("C) Arno"));
    QCOMPARE(testo(opzione(w, 4), QAccessible::Name), QStringLiteral("Risposta D"));

    w.mostra_figura(QImage(8, 8, QImage::Format_RGB32), QStringLiteral("cartina.png"));
    QCOMPARE(testo(s.c(QStringLiteral("Pictimg")), QAccessible::Description),
             QStringLiteral("cartina.png"));
}

// A screen reader walks the window's children in the order the accessibility tree gives them:
// the options come A to E, so the first one met is A.
void TestAccessibilita::ordine_delle_opzioni()
{
    Finestra s;
    QAccessibleInterface* finestra = QAccessible::queryAccessibleInterface(&s.w);
    QVERIFY(finestra);
    QStringList opzioni;
    for (int i = 0; i < finestra->childCount(); ++i) {
        const QObject* o = finestra->child(i)->object();
        if (o && o->objectName().startsWith(QStringLiteral("OptR"))) opzioni << o->objectName();
    }
    QCOMPARE(opzioni,
             (QStringList{QStringLiteral("OptR1"), QStringLiteral("OptR2"), QStringLiteral("OptR3"),
                          QStringLiteral("OptR4"), QStringLiteral("OptR5")}));
}

void TestAccessibilita::pannello_del_tempo()
{
    // Qt delivers accessibility events only while a screen reader's bus is there: the offscreen
    // platform has none; CTest runs this function again on X with one (..._avvisi).
    const bool con_bus = QGuiApplication::platformName() == QStringLiteral("xcb");
    if (con_bus)
        QVERIFY2(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000),
                 "the accessibility bus did not come up");
    Finestra s;
    quizz& w = s.w;
    auto* etichetta = s.c<QLabel>(QStringLiteral("Lbl_tempo"));
    // Its ticks are sent by hand, in step with the fake clock; no events run in between.
    auto* orologio = s.c<QTimer>(QStringLiteral("Tm_tempo"));
    pannello = etichetta;
    eventi_pannello.clear();
    QAccessible::installUpdateHandler(registra);
    const auto ripristina = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });

    // A test of 720 seconds, its limit started now.
    Prova p;
    metti_domanda(p, 1, {"Domanda"}, {"si", "no"}, 1);
    metti_posto(p, 1, 1, {1, 2}, 1);
    p.numero_quiz = 1;
    p.corrente = 1;
    p.durata = 720;
    w.imposta_tempo(p.durata);
    w.inizia_prova(p);
    etichetta->show();
    QStringList nomi;
    // Twelve minutes and a bit, one tick each 10 seconds of the fake clock.
    for (int t = 0; t <= 750; t += 10) {
        QVERIFY(QMetaObject::invokeMethod(orologio, "timeout", Qt::DirectConnection));
        s.f.orologio.avanza(10);
        // Read on request: the panel's current text is its description.
        QCOMPARE(testo(etichetta, QAccessible::Description), etichetta->text());
        const QString nome = testo(etichetta, QAccessible::Name);
        if (nomi.isEmpty() || nomi.last() != nome) nomi << nome;
    }
    QCOMPARE(nomi, (QStringList{QStringLiteral("Tempo rimanente"),
                                QStringLiteral("Tempo rimanente: mancano 10 minuti alla fine"),
                                QStringLiteral("Tempo rimanente: mancano 5 minuti alla fine"),
                                QStringLiteral("Tempo rimanente: manca 1 minuto alla fine")}));
    if (!con_bus) QSKIP("no accessibility bus: run by test_window_accessibilita_avvisi under Xvfb");
    // What a screen reader hears: the three announcements, each a name change then an alert
    // carrying it, and nothing at the other ticks.
    QCOMPARE(eventi_pannello,
             (QStringList{
                 QStringLiteral("name: Tempo rimanente: mancano 10 minuti alla fine"),
                 QStringLiteral("alert: Tempo rimanente: mancano 10 minuti alla fine"),
                 QStringLiteral("name: Tempo rimanente: mancano 5 minuti alla fine"),
                 QStringLiteral("alert: Tempo rimanente: mancano 5 minuti alla fine"),
                 QStringLiteral("name: Tempo rimanente: manca 1 minuto alla fine"),
                 QStringLiteral("alert: Tempo rimanente: manca 1 minuto alla fine"),
             }));
}

QTEST_MAIN(TestAccessibilita)
#include "test_accessibilita.moc"
