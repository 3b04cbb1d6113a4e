#include "support/finti.h"
#include "window/quizz.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const Testo titolo = "Quadrivo 2.0 Beta 30 Set 2014";
const Testo invito_conferma = "Confermi scelta ? ['s' per SI ]";

// What an 80-character field reads back as.
Testo campo(const Testo& t)
{
    return t + Testo(80 - t.size(), ' ');
}

struct Finestra
{
    ServiziFinti f;
    quizz w{f.servizi(), Impostazioni{}};

    Finestra()
    {
        w.testata.pwd_correzione.store("doc");
        f.dialoghi.limite = 500;
        w.Cmdconferma->setEnabled(true);
    }

    void tempo_disponibile() { w.imposta_tempo(3600); }

    // Question q as the reader stores it: all fields padded, nrisp counting non-blank answers.
    void domanda(int q, const QList<Testo>& righe, const QList<Testo>& risposte, int corretta,
                 const Testo& media = {}, const Testo& tipo = {})
    {
        Domanda& d = w.quiz(q);
        d.nrisp = 0;
        for (int j = 1; j <= 5; ++j) {
            d.testo(j).store(j <= righe.size() ? righe[j - 1] : Testo());
            d.risposta(j).store(j <= risposte.size() ? risposte[j - 1] : Testo());
            if (j <= risposte.size() && !risposte[j - 1].trimmed().isEmpty()) ++d.nrisp;
        }
        d.media.store(media);
        if (!tipo.isEmpty()) d.tipo_media.store(tipo);
        d.corretta = qint16(corretta);
        d.scelta = 1;
    }

    void posto(int p, int q, const QList<int>& ordine, int pos_corretta)
    {
        Estrazione& e = w.estratti(p);
        e.numero = qint16(q);
        e.nrisp = w.quiz(q).nrisp;
        for (int k = 1; k <= 5; ++k)
            e.ordine(k) = qint16(k <= ordine.size() ? ordine[k - 1] : 0);
        e.pos_corretta = qint16(pos_corretta);
    }

    QList<bool> abilitati() const
    {
        QList<bool> a;
        for (int k = 1; k <= 5; ++k)
            a << w.opzione(k)->isEnabled();
        return a;
    }

    int domande_di_conferma() const
    {
        int n = 0;
        for (const DialogoVisto& d : f.dialoghi.visti)
            n += d.tipo == DialogoVisto::Domanda && d.testo == invito_conferma;
        return n;
    }
};

} // namespace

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
    Finestra t;
    t.tempo_disponibile();
    t.w.numero_quiz = 20;
    t.domanda(7, {"Quale fiume", "attraversa Roma?", "", "", "ultima riga"},
              {"Arno", "Tevere", "Po"}, 2);
    t.posto(1, 7, {2, 3, 1}, 1);
    t.w.Txtrisposta->setPalette(QPalette(Qt::red));

    t.w.prossima_domanda();

    QCOMPARE(quizz::testo_di(t.w.Txttesto),
             campo("Quale fiume") + "\r\n" + campo("attraversa Roma?") + "\r\n" + campo("") +
                 "\r\n" + campo("") + "\r\n" + campo("ultima riga") + "\r\n");
    QCOMPARE(quizz::testo_di(t.w.Txtrisposta),
             "A)" + campo("Tevere") + "\r\nB)" + campo("Po") + "\r\nC)" + campo("Arno") + "\r\n");
    QCOMPARE(quizz::testo_di(t.w.Txtnumquiz), Testo(" 1 SU  20"));
    QCOMPARE(t.w.corrente, 2);
    QVERIFY(t.w.OptR1->isChecked());
    QCOMPARE(t.abilitati(), QList<bool>({true, true, true, false, false}));
    QVERIFY(t.w.Pictimg->isHidden());
    QVERIFY(t.w.LBLimmagine->isHidden());
    // The box is disabled: its disabled text colour is what the student sees.
    QVERIFY(!t.w.Txtrisposta->isEnabled());
    QCOMPARE(t.w.Txtrisposta->palette().color(QPalette::Disabled, QPalette::Text),
             QColor(Qt::black));
    QVERIFY(t.f.dialoghi.visti.isEmpty());
}

void TestDomande::risposta_vuota_tra_le_prime()
{
    // Answer 2 blank among the first three: its option shows no line and the count drops.
    Finestra t;
    t.tempo_disponibile();
    t.w.numero_quiz = 1;
    t.domanda(1, {"Domanda"}, {"uno", "", "tre", "quattro"}, 1);
    QCOMPARE(t.w.quiz(1).nrisp, 3);
    t.posto(1, 1, {1, 2, 3}, 1);

    t.w.prossima_domanda();

    QCOMPARE(quizz::testo_di(t.w.Txtrisposta),
             "A)" + campo("uno") + "\r\nC)" + campo("tre") + "\r\n");
    QCOMPARE(t.abilitati(), QList<bool>({true, true, false, false, false}));
}

void TestDomande::conferma_data()
{
    QTest::addColumn<Testo>("digitato");
    QTest::addColumn<bool>("registrata");

    QTest::newRow("s") << Testo("s") << true;
    QTest::newRow("S") << Testo("S") << true;
    QTest::newRow("si") << Testo("si") << false;
    QTest::newRow("SI") << Testo("SI") << false;
    QTest::newRow("S con blank") << Testo("S ") << false;
    QTest::newRow("blank e s") << Testo(" s") << false;
    QTest::newRow("annullato") << Testo() << false;
    QTest::newRow("n") << Testo("n") << false;
}

void TestDomande::conferma()
{
    QFETCH(Testo, digitato);
    QFETCH(bool, registrata);

    Finestra t;
    t.tempo_disponibile();
    t.w.numero_quiz = 2;
    t.domanda(1, {"Prima"}, {"a", "b"}, 1);
    t.domanda(2, {"Seconda"}, {"c", "d"}, 2);
    t.posto(1, 1, {1, 2}, 1);
    t.posto(2, 2, {2, 1}, 1);
    t.w.prossima_domanda();
    t.w.OptR2->setChecked(true);

    t.f.dialoghi.risposte.append(QList<Testo>{digitato});
    t.w.Cmdconferma->click();

    QCOMPARE(t.f.dialoghi.visti.size(), 1);
    QCOMPARE(t.f.dialoghi.visti[0].tipo, DialogoVisto::Domanda);
    QCOMPARE(t.f.dialoghi.visti[0].titolo, titolo);
    QCOMPARE(t.f.dialoghi.visti[0].testo, invito_conferma);
    if (registrata) {
        QCOMPARE(t.w.quiz(1).scelta, 2);
        QCOMPARE(t.w.nerrati, 1);
        QCOMPARE(t.w.corrente, 3);
        QCOMPARE(quizz::testo_di(t.w.Txtnumquiz), Testo(" 2 SU  2"));
    } else {
        QCOMPARE(t.w.quiz(1).scelta, 1);
        QCOMPARE(t.w.nerrati + t.w.esatte, 0);
        QCOMPARE(t.w.corrente, 2);
        QVERIFY(t.w.OptR2->isChecked());
        QCOMPARE(quizz::testo_di(t.w.Txtnumquiz), Testo(" 1 SU  2"));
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
    QTest::newRow("giusta") << quattro << QList<int>{2, 4, 1, 3} << 3 << 3 << true << 0;
    QTest::newRow("sbagliata in B che mostra la 4")
        << quattro << QList<int>{2, 4, 1, 3} << 3 << 2 << false << 4;
    QTest::newRow("giusta in A") << quattro << QList<int>{1, 2, 3, 4} << 1 << 1 << true << 0;
    QTest::newRow("nessuna posizione giusta")
        << QList<Testo>{"p", "q"} << QList<int>{1, 2} << 0 << 1 << false << 1;
    QTest::newRow("senza risposte") << QList<Testo>{} << QList<int>{} << 0 << 1 << false << 0;
}

void TestDomande::conteggio()
{
    QFETCH(QList<Testo>, risposte);
    QFETCH(QList<int>, ordine);
    QFETCH(int, pos_corretta);
    QFETCH(int, opzione);
    QFETCH(bool, giusta);
    QFETCH(int, risposta_data);

    Finestra t;
    t.tempo_disponibile();
    t.w.numero_quiz = 2;
    t.domanda(1, {"Riempitivo"}, {"r"}, 1);
    t.domanda(2, {"Domanda"}, risposte, 1);
    t.posto(1, 1, {1}, 1);
    t.posto(2, 2, ordine, pos_corretta);
    t.f.dialoghi.risposte.append(QList<Testo>{"s", "s", "doc"});
    t.w.prossima_domanda();
    t.w.Cmdconferma->click(); // first one right
    QCOMPARE(t.abilitati().count(true), qMax(1, int(risposte.size())));

    t.w.opzione(opzione)->setChecked(true);
    t.w.Cmdconferma->click();

    QCOMPARE(t.w.quiz(2).scelta, opzione);
    QCOMPARE(t.w.esatte, giusta ? 2 : 1);
    QCOMPARE(t.w.nerrati, giusta ? 0 : 1);
    if (!giusta) {
        QCOMPARE(t.w.errati(1).numero, 2);
        QCOMPARE(t.w.errati(1).risposta_data, risposta_data);
    }
}

void TestDomande::tempo_scaduto_solo_opzione_A()
{
    // The clock never started: time counts as up from the first question.
    Finestra t;
    t.w.numero_quiz = 3;
    t.domanda(1, {"Uno"}, {"a", "b", "c"}, 2);
    t.domanda(2, {"Due"}, {"a", "b"}, 1);
    t.domanda(3, {"Tre"}, {"a", "b", "c", "d", "e"}, 5);
    t.posto(1, 2, {1, 2}, 1);          // right answer at A
    t.posto(2, 3, {5, 1, 2, 3, 4}, 1); // right answer at A
    t.posto(3, 1, {1, 2, 3}, 2);       // right answer at B
    t.f.dialoghi.risposte.append(QList<Testo>{"doc"});

    t.w.prossima_domanda();
    for (int p = 1; p <= 3; ++p) {
        QCOMPARE(t.abilitati(), QList<bool>({true, false, false, false, false}));
        QVERIFY(t.w.OptR1->isChecked());
        QVERIFY(!quizz::testo_di(t.w.Txtrisposta).isEmpty());
        t.w.Cmdconferma->click();
    }

    QCOMPARE(t.domande_di_conferma(), 0);
    QCOMPARE(t.w.esatte, 2);
    QCOMPARE(t.w.nerrati, 1);
    QCOMPARE(t.w.errati(1).numero, 1);
    QCOMPARE(t.w.errati(1).risposta_data, 1);
    for (const int q : {1, 2, 3})
        QCOMPARE(t.w.quiz(q).scelta, 1);
    QCOMPARE(t.w.corrente, 4);
    QVERIFY(!t.w.Cmdconferma->isEnabled());
    QVERIFY(t.w.Cmdinvio->isEnabled());
}

void TestDomande::tempo_scade_con_la_domanda_a_schermo()
{
    Finestra t;
    t.tempo_disponibile();
    t.w.numero_quiz = 2;
    t.domanda(1, {"Uno"}, {"a", "b", "c"}, 3);
    t.domanda(2, {"Due"}, {"a", "b", "c"}, 1);
    t.posto(1, 1, {1, 2, 3}, 3);
    t.posto(2, 2, {1, 2, 3}, 1);
    t.w.prossima_domanda();
    QCOMPARE(t.abilitati(), QList<bool>({true, true, true, false, false}));

    t.f.orologio.avanza(3601);
    // The buttons on screen keep their states; the click records at once, without a dialog.
    QCOMPARE(t.abilitati(), QList<bool>({true, true, true, false, false}));
    t.w.OptR3->setChecked(true);
    t.w.Cmdconferma->click();

    QCOMPARE(t.domande_di_conferma(), 0);
    QCOMPARE(t.w.quiz(1).scelta, 3);
    QCOMPARE(t.w.esatte, 1);
    QCOMPARE(t.abilitati(), QList<bool>({true, false, false, false, false}));
    QVERIFY(t.w.OptR1->isChecked());
}

void TestDomande::fine_del_test()
{
    Finestra t;
    t.tempo_disponibile();
    t.w.numero_quiz = 1;
    t.domanda(1, {"Unica"}, {"a", "b"}, 2);
    t.posto(1, 1, {2, 1}, 1);
    t.w.prossima_domanda();
    t.w.Pictimg->show();
    t.w.LBLimmagine->show();
    t.f.dialoghi.risposte.append(QList<Testo>{"s", "sbagliata", "doc"});

    t.w.Cmdconferma->click();

    QCOMPARE(t.w.esatte, 1);
    QCOMPARE(t.w.corrente, 2);
    QVERIFY(!t.w.Cmdconferma->isEnabled());
    QVERIFY(t.w.Cmdinvio->isEnabled());
    QVERIFY(t.w.Pictimg->isHidden());
    QVERIFY(t.w.LBLimmagine->isHidden());
    QCOMPARE(quizz::testo_di(t.w.txtPunteggio), Testo(" 1   1"));
    QCOMPARE(t.f.dialoghi.visti.size(), 4);
    QCOMPARE(t.f.dialoghi.visti[3].testo, Testo("Clicca ORA su bottone [INVIO AL SERVER!]"));
    QCOMPARE(t.w.Txtrisposta->palette().color(QPalette::Disabled, QPalette::Text),
             QColor(Qt::black));
}

void TestDomande::questionario_senza_domande()
{
    for (const int n : {0, -1}) {
        Finestra t;
        t.w.numero_quiz = qint16(n);
        t.f.dialoghi.risposte.append(QList<Testo>{"doc"});
        t.w.prossima_domanda();
        QCOMPARE(t.w.corrente, 1);
        QVERIFY(!t.w.Cmdconferma->isEnabled());
        QVERIFY(t.w.Cmdinvio->isEnabled());
        QCOMPARE(t.f.dialoghi.visti.size(), 2);
    }
}

void TestDomande::media_smistati_data()
{
    QTest::addColumn<Testo>("media");
    QTest::addColumn<Testo>("tipo");
    QTest::addColumn<QStringList>("avvio"); // program, then arguments; empty: nothing started
    QTest::addColumn<Testo>("messaggio");

    QTest::newRow("link") << Testo("https://example.org/a b") << Testo("link")
                          << QStringList{programma_apertura, "https://example.org/a b"} << Testo();
    QTest::newRow("altro documento") << Testo("relazione.pdf") << Testo("altr")
                                     << QStringList{programma_apertura, "@media/_relazione.pdf"} << Testo();
    QTest::newRow("immagine mancante") << Testo("foto.png") << Testo("imma") << QStringList{}
                                       << Testo("Non trovato file immagine [media/_foto.png]");
    QTest::newRow("tipo sconosciuto")
        << Testo("x.png") << Testo("erro") << QStringList{} << Testo();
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
    QVERIFY(QDir::setCurrent(cartella.path()));
    QVERIFY(QDir().mkdir(QStringLiteral("media")));

    Finestra t;
    t.tempo_disponibile();
    t.w.numero_quiz = 1;
    t.domanda(1, {"Con media"}, {"a"}, 1, media, tipo);
    t.posto(1, 1, {1}, 1);
    t.w.prossima_domanda();

    if (avvio.isEmpty()) {
        QVERIFY(t.f.processi.avviati.isEmpty());
    } else {
        QCOMPARE(t.f.processi.avviati.size(), 1);
        QCOMPARE(t.f.processi.avviati[0].programma, avvio[0]);
        QString argomento = avvio[1];
        if (argomento.startsWith(QLatin1Char('@')))
            argomento = QDir::toNativeSeparators(QDir::current().absoluteFilePath(argomento.mid(1)));
        QCOMPARE(t.f.processi.avviati[0].argomenti, QStringList{argomento});
    }
    if (messaggio.isEmpty()) {
        QVERIFY(t.f.dialoghi.visti.isEmpty());
        QVERIFY(t.w.Pictimg->isHidden());
        QVERIFY(t.w.LBLimmagine->isHidden());
    } else {
        QCOMPARE(t.f.dialoghi.visti.size(), 1);
        QCOMPARE(t.f.dialoghi.visti[0].testo, messaggio);
    }
    QVERIFY(QDir::setCurrent(prima));
}

QTEST_MAIN(TestDomande)
#include "test_domande.moc"
