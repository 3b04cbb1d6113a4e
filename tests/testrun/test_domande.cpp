/*
 * Drives the exam window through whole tests and checks how it shows a drawn question, records a
 * confirmed option, counts right and wrong answers and closes the test. Each test builds a Banco,
 * writes questions and their drawn positions into its `p`, and usually sets the time limit before
 * starting. Replies to dialogs are queued in advance, because the window asks for them while a
 * click is being handled. After the start the results are read from the window's own `w.prova()`,
 * from the text of its controls and from the list of dialogs seen. Positions, questions, options
 * and wrong answers are all numbered from 1.
 */
#include "support/finestra.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Compared in full with the text of a dialog, so its spacing and brackets count.
const Testo invito_conferma = "Confermi scelta ? ['s' per SI ]";

// The window and the test it is about to start: questions and draw are put into `p`, then
// inizia() starts it as the start password would.
struct Banco : Finestra
{
    // Must stay declared before `p`: members are initialised in declaration order, and the
    // reference is bound to the object this pointer owns.
    std::unique_ptr<Prova> prova = std::make_unique<Prova>();
    Prova& p = *prova;

    Banco()
    {
        // The correction password; tests that reach the end queue "doc" as the reply that matches
        // it.
        p.testata.pwd_correzione.store("doc");
        f.dialoghi.limite = 500;
    }

    // A test that skips this call runs with the time already up: option A alone is enabled and a
    // click asks for no confirmation.
    void tempo_disponibile() { w.imposta_tempo(3600); }
    void inizia() { w.inizia_prova(p); }
    void conferma() { c<QPushButton>(QStringLiteral("Cmdconferma"))->click(); }
    bool abilitato(const QString& nome) const { return c(nome)->isEnabled(); }

    // Entry 0 is option A and entry 4 is option E, so the expected lists read from left to right
    // as A to E.
    QList<bool> abilitati() const
    {
        QList<bool> a;
        for (int k = 1; k <= 5; ++k)
            a << opzione(w, k)->isEnabled();
        return a;
    }

    // Counts just the confirmation questions, leaving out the password request and the notices
    // that also land in `visti`. Each comparison adds 0 or 1.
    int domande_di_conferma() const
    {
        int n = 0;
        for (const DialogoVisto& d : f.dialoghi.visti)
            n += d.tipo == DialogoVisto::Domanda && d.testo == invito_conferma;
        return n;
    }
};

} // namespace

// Qt Test runs the private slots in turn; one whose name ends in _data fills the table of rows for
// the slot of the same name and is not a test itself.
class TestDomande : public QObject
{
    Q_OBJECT

  private slots:
    void domanda_mostrata();
    void risposta_vuota_tra_le_prime();
    void conferma_data();
    void conferma();
    void conteggio_data();
    void conteggio();
    void tempo_scaduto_solo_opzione_A();
    void tempo_scade_con_la_domanda_a_schermo();
    void fine_del_test();
    void questionario_senza_domande();
    void media_smistati_data();
    void media_smistati();
};

void TestDomande::domanda_mostrata()
{
    Banco t;
    t.tempo_disponibile();
    t.p.numero_quiz = 20;
    // The two empty lines in the middle must survive on screen as blank lines, because a further
    // line of text follows them.
    metti_domanda(t.p, 7, {"Quale fiume", "attraversa Roma?", "", "", "ultima riga"},
                  {"Arno", "Tevere", "Po"}, 2);
    // Position 1 shows question 7 with answers 2, 3, 1 under A, B, C. Answer 2 is the right one
    // and comes first, so the right position is 1.
    metti_posto(t.p, 1, 7, {2, 3, 1}, 1);
    // Red beforehand, so that the black found below can only come from showing the question.
    t.c(QStringLiteral("Txtrisposta"))->setPalette(QPalette(Qt::red));

    t.inizia();

    QCOMPARE(t.testo(QStringLiteral("Txttesto")),
             campo("Quale fiume") + "\r\n" + campo("attraversa Roma?") + "\r\n" + campo("") +
                 "\r\n" + campo("") + "\r\n" + campo("ultima riga") + "\r\n");
    QCOMPARE(t.testo(QStringLiteral("Txtrisposta")),
             "A)" + campo("Tevere") + "\r\nB)" + campo("Po") + "\r\nC)" + campo("Arno") + "\r\n");
    // Each number carries its own leading blank, which gives two blanks after SU.
    QCOMPARE(t.testo(QStringLiteral("Txtnumquiz")), Testo(" 1 SU  20"));
    // `corrente` is already the next position to show, one ahead of the question on screen.
    QCOMPARE(t.w.prova().corrente, 2);
    QVERIFY(opzione(t.w, 1)->isChecked());
    QCOMPARE(t.abilitati(), QList<bool>({true, true, true, false, false}));
    QVERIFY(t.c(QStringLiteral("Pictimg"))->isHidden());
    QVERIFY(t.c(QStringLiteral("LBLimmagine"))->isHidden());
    // The box is disabled: its disabled text colour is what the student sees.
    QVERIFY(!t.c(QStringLiteral("Txtrisposta"))->isEnabled());
    QCOMPARE(t.c(QStringLiteral("Txtrisposta"))
                 ->palette()
                 .color(QPalette::Disabled, QPalette::Text),
             QColor(Qt::black));
    QVERIFY(t.f.dialoghi.visti.isEmpty());
}

void TestDomande::risposta_vuota_tra_le_prime()
{
    // Answer 2 blank among the first three: its option shows no line and the count drops.
    Banco t;
    t.tempo_disponibile();
    t.p.numero_quiz = 1;
    metti_domanda(t.p, 1, {"Domanda"}, {"uno", "", "tre", "quattro"}, 1);
    // Of four texts one is blank, so the count is 3 and the draw below covers answers 1 to 3;
    // "quattro" lies beyond it.
    QCOMPARE(t.p.quiz(1).nrisp, 3);
    metti_posto(t.p, 1, 1, {1, 2, 3}, 1);

    t.inizia();

    // The blank answer takes its letter with it: C keeps its own letter and does not move up to B.
    QCOMPARE(t.testo(QStringLiteral("Txtrisposta")),
             "A)" + campo("uno") + "\r\nC)" + campo("tre") + "\r\n");
    // The buttons follow the number of lines shown, here 2, counted from A, and not the letters of
    // those lines.
    QCOMPARE(t.abilitati(), QList<bool>({true, true, false, false, false}));
}

void TestDomande::conferma_data()
{
    QTest::addColumn<Testo>("digitato");
    QTest::addColumn<bool>("registrata");

    // The reply must be exactly one letter, s in either case. It is not trimmed and a longer word
    // does not count, as the rows below show.
    QTest::newRow("s") << Testo("s") << true;
    QTest::newRow("S") << Testo("S") << true;
    QTest::newRow("si") << Testo("si") << false;
    QTest::newRow("SI") << Testo("SI") << false;
    QTest::newRow("S con blank") << Testo("S ") << false;
    QTest::newRow("blank e s") << Testo(" s") << false;
    // An empty Testo stands for a dialog that was cancelled.
    QTest::newRow("annullato") << Testo() << false;
    QTest::newRow("n") << Testo("n") << false;
}

void TestDomande::conferma()
{
    QFETCH(Testo, digitato);
    QFETCH(bool, registrata);

    Banco t;
    t.tempo_disponibile();
    t.p.numero_quiz = 2;
    metti_domanda(t.p, 1, {"Prima"}, {"a", "b"}, 1);
    metti_domanda(t.p, 2, {"Seconda"}, {"c", "d"}, 2);
    metti_posto(t.p, 1, 1, {1, 2}, 1);
    metti_posto(t.p, 2, 2, {2, 1}, 1);
    t.inizia();
    // Option 2 is neither the preselected option nor the right one, so a recorded choice shows up
    // both in `scelta` and in the wrong count.
    opzione(t.w, 2)->setChecked(true);

    t.f.dialoghi.risposte.append(QList<Testo>{digitato});
    t.conferma();

    QCOMPARE(t.f.dialoghi.visti.size(), 1);
    QCOMPARE(t.f.dialoghi.visti[0].tipo, DialogoVisto::Domanda);
    QCOMPARE(t.f.dialoghi.visti[0].titolo, titolo);
    QCOMPARE(t.f.dialoghi.visti[0].testo, invito_conferma);
    if (registrata) {
        // Option 2 was stored and counted as wrong, and the second question is now on screen,
        // which puts `corrente` at 3, one past the last position.
        QCOMPARE(t.w.prova().quiz(1).scelta, 2);
        QCOMPARE(t.w.prova().nerrati, 1);
        QCOMPARE(t.w.prova().corrente, 3);
        QCOMPARE(t.testo(QStringLiteral("Txtnumquiz")), Testo(" 2 SU  2"));
    } else {
        // Without a valid reply nothing moves: the stored choice is still 1 although the button
        // stays on 2, and the same question waits for another click.
        QCOMPARE(t.w.prova().quiz(1).scelta, 1);
        QCOMPARE(t.w.prova().nerrati + t.w.prova().esatte, 0);
        QCOMPARE(t.w.prova().corrente, 2);
        QVERIFY(opzione(t.w, 2)->isChecked());
        QCOMPARE(t.testo(QStringLiteral("Txtnumquiz")), Testo(" 1 SU  2"));
    }
}

void TestDomande::conteggio_data()
{
    QTest::addColumn<QList<Testo>>("risposte");
    QTest::addColumn<QList<int>>("ordine");
    QTest::addColumn<int>("pos_corretta");
    QTest::addColumn<int>("opzione");
    QTest::addColumn<bool>("giusta");
    QTest::addColumn<int>("risposta_data");

    const QList<Testo> quattro{"w", "x", "y", "z"};
    // Option 3 is the right position. The last column is not looked at in rows with a right
    // answer, so its 0 has no meaning there.
    QTest::newRow("giusta") << quattro << QList<int>{2, 4, 1, 3} << 3 << 3 << true << 0;
    // What gets recorded is the number of the answer, not of the option: with order 2, 4, 1, 3 the
    // second option shows answer 4.
    QTest::newRow("sbagliata in B che mostra la 4")
        << quattro << QList<int>{2, 4, 1, 3} << 3 << 2 << false << 4;
    QTest::newRow("giusta in A") << quattro << QList<int>{1, 2, 3, 4} << 1 << 1 << true << 0;
    // A right position of 0 matches no option, so whatever is chosen counts as wrong.
    QTest::newRow("nessuna posizione giusta")
        << QList<Testo>{"p", "q"} << QList<int>{1, 2} << 0 << 1 << false << 1;
    // With no answers there is no order either, and the wrong answer is recorded as 0.
    QTest::newRow("senza risposte") << QList<Testo>{} << QList<int>{} << 0 << 1 << false << 0;
}

void TestDomande::conteggio()
{
    QFETCH(QList<Testo>, risposte);
    QFETCH(QList<int>, ordine);
    QFETCH(int, pos_corretta);
    // This local hides the helper function of the same name, which is why the call further down is
    // written with a leading `::`.
    QFETCH(int, opzione);
    QFETCH(bool, giusta);
    QFETCH(int, risposta_data);

    Banco t;
    t.tempo_disponibile();
    t.p.numero_quiz = 2;
    // A filler that is answered correctly first, so the counts below start from one right answer
    // instead of zero.
    metti_domanda(t.p, 1, {"Riempitivo"}, {"r"}, 1);
    metti_domanda(t.p, 2, {"Domanda"}, risposte, 1);
    metti_posto(t.p, 1, 1, {1}, 1);
    metti_posto(t.p, 2, 2, ordine, pos_corretta);
    // Two confirmations, then the password asked for once the last question is done.
    t.f.dialoghi.risposte.append(QList<Testo>{"s", "s", "doc"});
    t.inizia();
    t.conferma(); // first one right
    // Option A stays enabled even for a question with no answers, so that the student can still go
    // on.
    QCOMPARE(t.abilitati().count(true), qMax(1, int(risposte.size())));

    ::opzione(t.w, opzione)->setChecked(true);
    t.conferma();

    QCOMPARE(t.w.prova().quiz(2).scelta, opzione);
    QCOMPARE(t.w.prova().esatte, giusta ? 2 : 1);
    QCOMPARE(t.w.prova().nerrati, giusta ? 0 : 1);
    if (!giusta) {
        QCOMPARE(t.w.prova().errati(1).numero, 2);
        QCOMPARE(t.w.prova().errati(1).risposta_data, risposta_data);
    }
}

void TestDomande::tempo_scaduto_solo_opzione_A()
{
    // The clock never started: time counts as up from the first question.
    Banco t;
    t.p.numero_quiz = 3;
    metti_domanda(t.p, 1, {"Uno"}, {"a", "b", "c"}, 2);
    metti_domanda(t.p, 2, {"Due"}, {"a", "b"}, 1);
    metti_domanda(t.p, 3, {"Tre"}, {"a", "b", "c", "d", "e"}, 5);
    // The order lists are chosen against the right answers 2, 1 and 5: preselected A is right at
    // positions 1 and 2 and wrong at position 3.
    metti_posto(t.p, 1, 2, {1, 2}, 1);          // right answer at A
    metti_posto(t.p, 2, 3, {5, 1, 2, 3, 4}, 1); // right answer at A
    metti_posto(t.p, 3, 1, {1, 2, 3}, 2);       // right answer at B
    // No "s" is queued, since with the time up the clicks are recorded without asking.
    t.f.dialoghi.risposte.append(QList<Testo>{"doc"});

    t.inizia();
    for (int p = 1; p <= 3; ++p) {
        QCOMPARE(t.abilitati(), QList<bool>({true, false, false, false, false}));
        QVERIFY(opzione(t.w, 1)->isChecked());
        QVERIFY(!t.testo(QStringLiteral("Txtrisposta")).isEmpty());
        t.conferma();
    }

    QCOMPARE(t.domande_di_conferma(), 0);
    QCOMPARE(t.w.prova().esatte, 2);
    QCOMPARE(t.w.prova().nerrati, 1);
    // The one mistake is at position 3, which shows question 1, with its answer 1 under A.
    QCOMPARE(t.w.prova().errati(1).numero, 1);
    QCOMPARE(t.w.prova().errati(1).risposta_data, 1);
    for (const int q : {1, 2, 3})
        QCOMPARE(t.w.prova().quiz(q).scelta, 1);
    // One past the last of three positions: the test is over, so confirming is disabled and
    // sending is enabled.
    QCOMPARE(t.w.prova().corrente, 4);
    QVERIFY(!t.abilitato(QStringLiteral("Cmdconferma")));
    QVERIFY(t.abilitato(QStringLiteral("Cmdinvio")));
}

void TestDomande::tempo_scade_con_la_domanda_a_schermo()
{
    Banco t;
    t.tempo_disponibile();
    t.p.numero_quiz = 2;
    metti_domanda(t.p, 1, {"Uno"}, {"a", "b", "c"}, 3);
    metti_domanda(t.p, 2, {"Due"}, {"a", "b", "c"}, 1);
    metti_posto(t.p, 1, 1, {1, 2, 3}, 3);
    metti_posto(t.p, 2, 2, {1, 2, 3}, 1);
    t.inizia();
    QCOMPARE(t.abilitati(), QList<bool>({true, true, true, false, false}));

    // One second past the limit of 3600.
    t.f.orologio.avanza(3601);
    // The buttons on screen keep their states; the click records at once, without a dialog.
    QCOMPARE(t.abilitati(), QList<bool>({true, true, true, false, false}));
    // The right answer is at C, an option a question shown after the limit would not offer, and it
    // still counts.
    opzione(t.w, 3)->setChecked(true);
    t.conferma();

    QCOMPARE(t.domande_di_conferma(), 0);
    QCOMPARE(t.w.prova().quiz(1).scelta, 3);
    QCOMPARE(t.w.prova().esatte, 1);
    // The second question was put on screen after the limit, so it gets option A alone.
    QCOMPARE(t.abilitati(), QList<bool>({true, false, false, false, false}));
    QVERIFY(opzione(t.w, 1)->isChecked());
}

void TestDomande::fine_del_test()
{
    Banco t;
    t.tempo_disponibile();
    t.p.numero_quiz = 1;
    metti_domanda(t.p, 1, {"Unica"}, {"a", "b"}, 2);
    metti_posto(t.p, 1, 1, {2, 1}, 1);
    t.inizia();
    // Both are shown by hand first; otherwise finding them hidden at the end would prove nothing.
    t.c(QStringLiteral("Pictimg"))->show();
    t.c(QStringLiteral("LBLimmagine"))->show();
    // One confirmation, a wrong password that makes the window ask again, then the right one.
    t.f.dialoghi.risposte.append(QList<Testo>{"s", "sbagliata", "doc"});

    t.conferma();

    QCOMPARE(t.w.prova().esatte, 1);
    QCOMPARE(t.w.prova().corrente, 2);
    QVERIFY(!t.abilitato(QStringLiteral("Cmdconferma")));
    QVERIFY(t.abilitato(QStringLiteral("Cmdinvio")));
    QVERIFY(t.c(QStringLiteral("Pictimg"))->isHidden());
    QVERIFY(t.c(QStringLiteral("LBLimmagine"))->isHidden());
    QCOMPARE(t.testo(QStringLiteral("txtPunteggio")), Testo(" 1   1"));
    // The confirmation, two password requests and the closing notice, which comes last.
    QCOMPARE(t.f.dialoghi.visti.size(), 4);
    QCOMPARE(t.f.dialoghi.visti[3].testo, Testo("Clicca ORA su bottone [INVIO AL SERVER!]"));
    QCOMPARE(t.c(QStringLiteral("Txtrisposta"))
                 ->palette()
                 .color(QPalette::Disabled, QPalette::Text),
             QColor(Qt::black));
}

void TestDomande::questionario_senza_domande()
{
    // With zero or a negative number of questions the start goes straight to the end of the test:
    // `corrente` stays at 1 and nothing can be confirmed.
    for (const int n : {0, -1}) {
        Banco t;
        t.p.numero_quiz = qint16(n);
        t.f.dialoghi.risposte.append(QList<Testo>{"doc"});
        t.inizia();
        QCOMPARE(t.w.prova().corrente, 1);
        QVERIFY(!t.abilitato(QStringLiteral("Cmdconferma")));
        QVERIFY(t.abilitato(QStringLiteral("Cmdinvio")));
        // The password request and the closing notice; no confirmation is asked.
        QCOMPARE(t.f.dialoghi.visti.size(), 2);
    }
}

void TestDomande::media_smistati_data()
{
    QTest::addColumn<Testo>("media");
    QTest::addColumn<Testo>("tipo");
    QTest::addColumn<QStringList>("avvio"); // program, then arguments; empty: nothing started
    QTest::addColumn<Testo>("messaggio");

    // A link reaches the program unchanged, blank included, as a single argument.
    QTest::newRow("link") << Testo("https://example.org/a b") << Testo("link")
                          << QStringList{programma_apertura, "https://example.org/a b"} << Testo();
    // The leading @ marks a path that the test turns into an absolute native one, since the
    // temporary folder is not known here. The document is not created, and the program is started
    // all the same.
    QTest::newRow("altro documento") << Testo("relazione.pdf") << Testo("altr")
                                     << QStringList{programma_apertura, "@media/_relazione.pdf"} << Testo();
    QTest::newRow("immagine mancante") << Testo("foto.png") << Testo("imma") << QStringList{}
                                       << Testo("Non trovato file immagine [media/_foto.png]");
    QTest::newRow("tipo sconosciuto")
        << Testo("x.png") << Testo("erro") << QStringList{} << Testo();
    // The type is compared with regard to case, so "Link" is not "link" and nothing happens.
    QTest::newRow("tipo in minuscolo diverso")
        << Testo("x") << Testo("Link") << QStringList{} << Testo();
    QTest::newRow("media vuoto") << Testo() << Testo("link") << QStringList{} << Testo();
}

void TestDomande::media_smistati()
{
    QFETCH(Testo, media);
    QFETCH(Testo, tipo);
    QFETCH(QStringList, avvio);
    QFETCH(Testo, messaggio);

    QTemporaryDir cartella;
    QVERIFY(cartella.isValid());
    const QString prima = QDir::currentPath();
    // Media paths are relative to the current folder, so the test moves into an empty one where no
    // image can be found by chance.
    QVERIFY(QDir::setCurrent(cartella.path()));
    QVERIFY(QDir().mkdir(QStringLiteral("media")));

    Banco t;
    t.tempo_disponibile();
    t.p.numero_quiz = 1;
    metti_domanda(t.p, 1, {"Con media"}, {"a"}, 1, media, tipo);
    metti_posto(t.p, 1, 1, {1}, 1);
    t.inizia();

    if (avvio.isEmpty()) {
        QVERIFY(t.f.processi.avviati.isEmpty());
    } else {
        QCOMPARE(t.f.processi.avviati.size(), 1);
        QCOMPARE(t.f.processi.avviati[0].programma, avvio[0]);
        // The marker @ is dropped and the rest is resolved against the temporary folder.
        QString argomento = avvio[1];
        if (argomento.startsWith(QLatin1Char('@')))
            argomento = QDir::toNativeSeparators(QDir::current().absoluteFilePath(argomento.mid(1)));
        QCOMPARE(t.f.processi.avviati[0].argomenti, QStringList{argomento});
    }
    if (messaggio.isEmpty()) {
        QVERIFY(t.f.dialoghi.visti.isEmpty());
        QVERIFY(t.c(QStringLiteral("Pictimg"))->isHidden());
        QVERIFY(t.c(QStringLiteral("LBLimmagine"))->isHidden());
    } else {
        QCOMPARE(t.f.dialoghi.visti.size(), 1);
        QCOMPARE(t.f.dialoghi.visti[0].testo, messaggio);
    }
    // Left before `cartella` is destroyed, because its destructor deletes the folder and Windows
    // refuses to remove the current one.
    QVERIFY(QDir::setCurrent(prima));
}

// The class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestDomande)
#include "test_domande.moc"
