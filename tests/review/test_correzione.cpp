#include "support/finti.h"
#include "window/quizz.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

const Testo titolo = "Quadrivo 2.0 Beta 30 Set 2014";
const Testo invito_correzione = "Digita la PASSWORD per CORREZIONE test...";
const Testo invito_finale = "[INVIO] per rivedere correzione, [password=stop]";

Testo campo(const Testo& t)
{
    return t + Testo(80 - t.size(), ' ');
}

struct Finestra
{
    ServiziFinti f;
    quizz w{f.servizi(), Impostazioni{}};

    explicit Finestra(const Testo& password = "Prof")
    {
        w.testata.pwd_correzione.store(password);
        f.dialoghi.limite = 500;
    }

    // A question whose lines and answers carry its number, so that a review of the wrong
    // question shows at once.
    void domanda(int q, int corretta)
    {
        Domanda& d = w.quiz(q);
        for (int j = 1; j <= 5; ++j) {
            d.testo(j).store("D" + QByteArray::number(q) + " riga " + QByteArray::number(j));
            d.risposta(j).store("D" + QByteArray::number(q) + " risposta " + QByteArray::number(j));
        }
        d.corretta = qint16(corretta);
    }

    void sbagliata(int q, int risposta_data)
    {
        ++w.nerrati;
        w.errati(w.nerrati) = QuizErrato{qint16(q), qint16(risposta_data)};
    }

    QList<Testo> testi() const
    {
        QList<Testo> t;
        for (const DialogoVisto& d : f.dialoghi.visti)
            t << d.testo;
        return t;
    }
};

// The review text of a wrong answer, built piece by piece from literals.
Testo revisione_attesa(const Testo& intestazione, const QList<Testo>& righe,
                       const QList<Testo>& risposte, const Testo& scelta)
{
    Testo t = intestazione + "\r\n";
    t += "________________________________________________________\r\n";
    for (const Testo& r : righe)
        t += r + "\r\n";
    t += "\r\n";
    t += "RISPOSTE DISPONIBILI (-> evidenzia la corretta):\r\n";
    for (const Testo& r : risposte)
        t += r + "\r\n";
    t += "\r\n";
    t += "TU HAI SCELTO: " + scelta + "\r\n";
    return t;
}

} // namespace

class TestCorrezione : public QObject
{
    Q_OBJECT

  private slots:
    void testo_del_punteggio();
    void punteggi_data();
    void punteggi();
    void cancello_password_data();
    void cancello_password();
    void cancello_fermato_da_terminazione();
    void revisione_byte_per_byte();
    void revisione_senza_freccia_e_senza_risposta();
    void revisione_con_numeri_a_due_cifre();
    void passaggi_ripetuti_identici();
    void termina_durante_la_revisione();
};

void TestCorrezione::testo_del_punteggio()
{
    Finestra t;
    t.w.esatte = 7;
    t.w.numero_quiz = 10;
    t.f.dialoghi.risposte.append(QList<Testo>{"Prof"});

    t.w.Correzione_risposta();

    QCOMPARE(quizz::testo_di(t.w.txtPunteggio), Testo(" 7   10"));
    QCOMPARE(quizz::testo_di(t.w.Txttesto), Testo(" TEST TERMINATO !!!"));
    QCOMPARE(quizz::testo_di(t.w.Txtrisposta), Testo("TEST TERMINATO !!!"));
    QCOMPARE(t.f.dialoghi.visti.size(), 2);
    QCOMPARE(t.f.dialoghi.visti[0].tipo, DialogoVisto::Domanda);
    QCOMPARE(t.f.dialoghi.visti[0].testo, invito_correzione);
    // Typed by the teacher on the student's screen: not echoed.
    QCOMPARE(t.f.dialoghi.visti[0].stile, Dialoghi::Stile::Segreto);
    QCOMPARE(t.f.dialoghi.visti[1].tipo, DialogoVisto::Messaggio);
    QCOMPARE(t.f.dialoghi.visti[1].testo, Testo("Clicca ORA su bottone [INVIO AL SERVER!]"));
    for (const DialogoVisto& d : t.f.dialoghi.visti)
        QCOMPARE(d.titolo, titolo);
    QCOMPARE(t.f.terminazione.volte, 0);
}

void TestCorrezione::punteggi_data()
{
    QTest::addColumn<int>("esatte");
    QTest::addColumn<int>("numero_quiz");
    QTest::addColumn<Testo>("punteggio");

    QTest::newRow("29 su 50") << 29 << 50 << Testo(" 58");
    QTest::newRow("14 su 100") << 14 << 100 << Testo(" 14");
    QTest::newRow("2 su 3") << 2 << 3 << Testo(" 66.6666666666667");
    QTest::newRow("1 su 150") << 1 << 150 << Testo(" .666666666666667");
    QTest::newRow("0 su 10") << 0 << 10 << Testo(" 0");
    QTest::newRow("tutte giuste") << 4 << 4 << Testo(" 100");
    // No questions: no quotient; the score reads 0 instead of a value that is no number.
    QTest::newRow("nessuna domanda") << 0 << 0 << Testo(" 0");
    QTest::newRow("testo finito nella testata") << 0 << -1 << Testo(" 0");
}

void TestCorrezione::punteggi()
{
    QFETCH(int, esatte);
    QFETCH(int, numero_quiz);
    QFETCH(Testo, punteggio);

    Finestra t;
    t.w.esatte = qint16(esatte);
    t.w.numero_quiz = qint16(numero_quiz);
    t.f.dialoghi.risposte.append(QList<Testo>{"Prof"});

    t.w.visualizza_errtot();

    QCOMPARE(t.testi(), QList<Testo>({"Punteggio conseguito: " + punteggio + " /Centesimi... ",
                                      "Programma terminato, punteggio conseguito: " + punteggio +
                                          " /Centesimi... ",
                                      invito_finale}));
    QCOMPARE(t.f.dialoghi.visti[0].tipo, DialogoVisto::Messaggio);
    QCOMPARE(t.f.dialoghi.visti[2].tipo, DialogoVisto::Domanda);
    QCOMPARE(t.f.dialoghi.visti[2].stile, Dialoghi::Stile::Segreto);
    for (const DialogoVisto& d : t.f.dialoghi.visti)
        QCOMPARE(d.titolo, titolo);
    QVERIFY(t.w.terminato);
    QCOMPARE(t.f.terminazione.volte, 1);
}

void TestCorrezione::cancello_password_data()
{
    QTest::addColumn<Testo>("password");
    QTest::addColumn<QList<Testo>>("digitate"); // the last one passes
    QTest::addColumn<bool>("anche_finale");

    QTest::newRow("esatta") << Testo("Prof") << QList<Testo>{"Prof"} << true;
    QTest::newRow("blank, maiuscole e annullo rifiutati")
        << Testo("Prof") << QList<Testo>{"Prof ", " Prof", "PROF", "prof", "", "Prof"} << true;
    QTest::newRow("dodici caratteri")
        << Testo("ABCDEFGHIJKL") << QList<Testo>{"ABCDEFGHIJK", "ABCDEFGHIJKL"} << false;
    QTest::newRow("blank interni restano") << Testo("a b") << QList<Testo>{"ab", "a b"} << false;
    // A field of blanks only is matched by an empty entry (or a cancelled dialog), not blanks.
    QTest::newRow("campo di soli blank") << Testo("") << QList<Testo>{"   ", " ", ""} << true;
}

void TestCorrezione::cancello_password()
{
    QFETCH(Testo, password);
    QFETCH(QList<Testo>, digitate);
    QFETCH(bool, anche_finale);

    Finestra t(password);
    t.f.dialoghi.risposte.append(digitate);
    t.w.Password_correzione();
    QCOMPARE(t.f.dialoghi.visti.size(), digitate.size());
    for (const DialogoVisto& d : t.f.dialoghi.visti)
        QCOMPARE(d.testo, invito_correzione);
    QVERIFY(t.f.dialoghi.risposte.isEmpty());

    if (!anche_finale) return;
    // The final input compares the same way: each refused entry costs one more pass.
    Finestra u(password);
    u.w.numero_quiz = 1;
    u.f.dialoghi.risposte.append(digitate);
    u.w.visualizza_errtot();
    QCOMPARE(u.f.dialoghi.visti.size(), 3 * digitate.size());
    QCOMPARE(u.f.terminazione.volte, 1);
}

void TestCorrezione::cancello_fermato_da_terminazione()
{
    // The gate asks until the password comes; a termination meanwhile ends the wait.
    Finestra t;
    t.f.dialoghi.durante = [&](const DialogoVisto&) {
        if (t.f.dialoghi.visti.size() == 3) t.w.termina();
    };
    t.w.Correzione_risposta();
    QCOMPARE(t.f.dialoghi.visti.size(), 3);
    QCOMPARE(t.f.terminazione.volte, 1);
}

void TestCorrezione::revisione_byte_per_byte()
{
    Finestra t;
    t.w.numero_quiz = 3;
    t.w.esatte = 2;
    Domanda& d = t.w.quiz(2);
    const QList<Testo> righe{"Chi scrisse la Divina Commedia?", "", "Una sola risposta.", "", ""};
    const QList<Testo> risposte{"Petrarca", "Dante Alighieri", "Boccaccio", "", ""};
    for (int j = 1; j <= 5; ++j) {
        d.testo(j).store(righe[j - 1]);
        d.risposta(j).store(risposte[j - 1]);
    }
    d.corretta = 2;
    t.sbagliata(2, 3);
    t.f.dialoghi.risposte.append(QList<Testo>{"Prof"});

    t.w.visualizza_errtot();

    QCOMPARE(t.f.dialoghi.visti.size(), 4);
    const DialogoVisto& r = t.f.dialoghi.visti[1];
    QCOMPARE(r.tipo, DialogoVisto::Messaggio);
    QCOMPARE(r.titolo, titolo);
    QCOMPARE(r.stile, Dialoghi::Stile::Monospazio);
    const Testo atteso = revisione_attesa("QUIZ ERRATO N.1 SU 1 SBAGLIATI ",
                                          {campo("Chi scrisse la Divina Commedia?"), campo(""),
                                           campo("Una sola risposta."), campo(""), campo("")},
                                          {campo("Petrarca"), "->" + campo("Dante Alighieri"),
                                           campo("Boccaccio"), campo(""), campo("")},
                                          campo("Boccaccio"));
    QCOMPARE(atteso.size(), 1064);
    QCOMPARE(r.testo, atteso);
    QCOMPARE(t.f.dialoghi.visti[0].testo,
             Testo("Punteggio conseguito:  66.6666666666667 /Centesimi... "));
}

void TestCorrezione::revisione_senza_freccia_e_senza_risposta()
{
    Finestra t;
    t.w.numero_quiz = 2;
    t.domanda(1, 7); // correct answer outside 1..5: no arrow
    t.domanda(2, 1);
    t.sbagliata(1, 2);
    t.sbagliata(2, 0); // a question without answers records answer 0
    t.f.dialoghi.risposte.append(QList<Testo>{"Prof"});

    t.w.visualizza_errtot();

    const Testo prima = t.f.dialoghi.visti[1].testo;
    QVERIFY(!prima.contains("\r\n->"));
    QCOMPARE(prima.size(), 1062);
    QVERIFY(prima.startsWith("QUIZ ERRATO N.1 SU 2 SBAGLIATI \r\n"));
    QVERIFY(prima.endsWith("TU HAI SCELTO: " + campo("D1 risposta 2") + "\r\n"));

    const Testo seconda = t.f.dialoghi.visti[2].testo;
    QVERIFY(seconda.startsWith("QUIZ ERRATO N.2 SU 2 SBAGLIATI \r\n"));
    QVERIFY(seconda.contains("\r\n->" + campo("D2 risposta 1") + "\r\n"));
    QVERIFY(seconda.endsWith("TU HAI SCELTO: " + Testo(80, ' ') + "\r\n"));
}

void TestCorrezione::revisione_con_numeri_a_due_cifre()
{
    Finestra t;
    t.w.numero_quiz = 12;
    for (int q = 1; q <= 12; ++q) {
        t.domanda(q, 1);
        t.sbagliata(13 - q, 2); // reviewed in the order answered, not by question number
    }
    t.f.dialoghi.risposte.append(QList<Testo>{"Prof"});

    t.w.visualizza_errtot();

    QCOMPARE(t.f.dialoghi.visti.size(), 1 + 12 + 2);
    for (int e = 1; e <= 12; ++e) {
        const Testo& r = t.f.dialoghi.visti[e].testo;
        QVERIFY(r.startsWith("QUIZ ERRATO N." + QByteArray::number(e) + " SU 12 SBAGLIATI \r\n"));
        QVERIFY(r.contains(campo("D" + QByteArray::number(13 - e) + " riga 1")));
    }
    QCOMPARE(t.f.dialoghi.visti[0].testo, Testo("Punteggio conseguito:  0 /Centesimi... "));
}

void TestCorrezione::passaggi_ripetuti_identici()
{
    Finestra t;
    t.w.numero_quiz = 3;
    t.w.esatte = 1;
    t.domanda(1, 1);
    t.domanda(3, 2);
    t.sbagliata(3, 1);
    t.sbagliata(1, 4);
    t.f.dialoghi.risposte.append(QList<Testo>{"", "prof", "Prof"});

    t.w.visualizza_errtot();

    const QList<DialogoVisto>& v = t.f.dialoghi.visti;
    QCOMPARE(v.size(), 3 * 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(v[5 + i].testo, v[i].testo);
        QCOMPARE(v[10 + i].testo, v[i].testo);
        QCOMPARE(v[5 + i].tipo, v[i].tipo);
    }
    QCOMPARE(v[4].testo, invito_finale);
    QCOMPARE(t.f.terminazione.volte, 1);
    QVERIFY(t.f.dialoghi.risposte.isEmpty());
}

void TestCorrezione::termina_durante_la_revisione()
{
    // A termination that happens behind a review dialog stops the pass at once.
    Finestra t;
    t.w.numero_quiz = 2;
    t.domanda(1, 1);
    t.domanda(2, 1);
    t.sbagliata(1, 2);
    t.sbagliata(2, 2);
    t.f.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo.startsWith("QUIZ ERRATO N.1")) t.w.termina();
    };
    t.w.visualizza_errtot();
    QCOMPARE(t.f.dialoghi.visti.size(), 2);
    QCOMPARE(t.f.terminazione.volte, 1);
}

QTEST_MAIN(TestCorrezione)
#include "test_correzione.moc"
