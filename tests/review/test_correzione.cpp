// Score, correction gate and review. The score and review texts are checked on the test model;
// the boxes, the gate and the dialogs of the review through the window.

#include "core/numeri.h"
#include "support/finestra.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

namespace {

const Testo invito_correzione = "Digita la PASSWORD per CORREZIONE test...";
const Testo invito_finale = "[INVIO] per rivedere correzione, [password=stop]";

// A test model with its correction password; on the heap, as it is large.
std::unique_ptr<Prova> nuova_prova(const Testo& password = "Prof")
{
    auto p = std::make_unique<Prova>();
    p->testata.pwd_correzione.store(password);
    return p;
}

// A question whose lines and answers carry its number, so that a review of the wrong
// question shows at once.
void domanda(Prova& p, int q, int corretta)
{
    Domanda& d = p.quiz(q);
    for (int j = 1; j <= 5; ++j) {
        d.testo(j).store("D" + QByteArray::number(q) + " riga " + QByteArray::number(j));
        d.risposta(j).store("D" + QByteArray::number(q) + " risposta " + QByteArray::number(j));
    }
    d.corretta = qint16(corretta);
}

void sbagliata(Prova& p, int q, int risposta_data)
{
    ++p.nerrati;
    p.errati(p.nerrati) = QuizErrato{qint16(q), qint16(risposta_data)};
}

struct Banco : Finestra
{
    Banco() { f.dialoghi.limite = 500; }

    // Starts `p` with every question answered: the window goes straight to the correction gate.
    void alla_fine(Prova& p)
    {
        p.corrente = qint16(qMax(0, int(p.numero_quiz)) + 1);
        w.inizia_prova(p);
    }

    // As alla_fine, with the gate passed; no dialog recorded yet.
    void dopo_il_cancello(Prova& p)
    {
        f.dialoghi.risposte.enqueue(togli_blank_finali(p.testata.pwd_correzione.get()));
        alla_fine(p);
        QCOMPARE(f.dialoghi.visti.size(), 2);
        f.dialoghi.visti.clear();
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
    Banco t;
    auto p = nuova_prova();
    p->esatte = 7;
    p->numero_quiz = 10;
    t.f.dialoghi.risposte.append(QList<Testo>{"Prof"});

    t.alla_fine(*p);

    QCOMPARE(t.testo(QStringLiteral("txtPunteggio")), Testo(" 7   10"));
    QCOMPARE(t.testo(QStringLiteral("Txttesto")), Testo(" TEST TERMINATO !!!"));
    QCOMPARE(t.testo(QStringLiteral("Txtrisposta")), Testo("TEST TERMINATO !!!"));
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

// The two score messages of the final pass; the pass itself is looked at through the window in
// revisione_byte_per_byte.
void TestCorrezione::punteggi()
{
    QFETCH(int, esatte);
    QFETCH(int, numero_quiz);
    QFETCH(Testo, punteggio);

    auto p = nuova_prova();
    p->esatte = qint16(esatte);
    p->numero_quiz = qint16(numero_quiz);

    QCOMPARE(testo_punteggio_conseguito(*p),
             "Punteggio conseguito: " + punteggio + " /Centesimi... ");
    QCOMPARE(testo_programma_terminato(*p),
             "Programma terminato, punteggio conseguito: " + punteggio + " /Centesimi... ");
    QVERIFY(revisioni(*p).isEmpty());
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

    Banco t;
    auto p = nuova_prova(password);
    t.f.dialoghi.risposte.append(digitate);
    t.alla_fine(*p);
    // The gate asks until the password comes; then the one message that follows it.
    QCOMPARE(t.f.dialoghi.visti.size(), digitate.size() + 1);
    for (int i = 0; i < digitate.size(); ++i)
        QCOMPARE(t.f.dialoghi.visti[i].testo, invito_correzione);
    QCOMPARE(t.f.dialoghi.visti.last().testo, Testo("Clicca ORA su bottone [INVIO AL SERVER!]"));
    QVERIFY(t.f.dialoghi.risposte.isEmpty());

    if (!anche_finale) return;
    // The final input compares the same way: each refused entry costs one more pass.
    Banco u;
    auto q = nuova_prova(password);
    q->numero_quiz = 1;
    u.dopo_il_cancello(*q);
    u.f.dialoghi.risposte.append(digitate);
    u.w.visualizza_errtot();
    QCOMPARE(u.f.dialoghi.visti.size(), 3 * digitate.size());
    QCOMPARE(u.f.terminazione.volte, 1);
}

void TestCorrezione::cancello_fermato_da_terminazione()
{
    // The gate asks until the password comes; a termination meanwhile ends the wait.
    Banco t;
    auto p = nuova_prova();
    t.f.dialoghi.durante = [&](const DialogoVisto&) {
        if (t.f.dialoghi.visti.size() == 3) t.w.termina();
    };
    t.alla_fine(*p);
    QCOMPARE(t.f.dialoghi.visti.size(), 3);
    QCOMPARE(t.f.terminazione.volte, 1);
}

void TestCorrezione::revisione_byte_per_byte()
{
    auto p = nuova_prova();
    p->numero_quiz = 3;
    p->esatte = 2;
    Domanda& d = p->quiz(2);
    const QList<Testo> righe{"Chi scrisse la Divina Commedia?", "", "Una sola risposta.", "", ""};
    const QList<Testo> risposte{"Petrarca", "Dante Alighieri", "Boccaccio", "", ""};
    for (int j = 1; j <= 5; ++j) {
        d.testo(j).store(righe[j - 1]);
        d.risposta(j).store(risposte[j - 1]);
    }
    d.corretta = 2;
    sbagliata(*p, 2, 3);

    const Testo atteso = revisione_attesa("QUIZ ERRATO N.1 SU 1 SBAGLIATI ",
                                          {campo("Chi scrisse la Divina Commedia?"), campo(""),
                                           campo("Una sola risposta."), campo(""), campo("")},
                                          {campo("Petrarca"), "->" + campo("Dante Alighieri"),
                                           campo("Boccaccio"), campo(""), campo("")},
                                          campo("Boccaccio"));
    QCOMPARE(atteso.size(), 1064);
    QCOMPARE(revisioni(*p), QList<Testo>{atteso});
    QCOMPARE(testo_punteggio_conseguito(*p),
             Testo("Punteggio conseguito:  66.6666666666667 /Centesimi... "));

    // The final pass on screen: score, each review in a fixed-width font, end of program, then
    // the password input, all under the client's title.
    Banco t;
    t.dopo_il_cancello(*p);
    t.f.dialoghi.risposte.append(QList<Testo>{"Prof"});
    t.w.visualizza_errtot();

    QCOMPARE(t.testi(), QList<Testo>({testo_punteggio_conseguito(*p), atteso,
                                      testo_programma_terminato(*p), invito_finale}));
    const QList<DialogoVisto>& v = t.f.dialoghi.visti;
    QCOMPARE(v[0].tipo, DialogoVisto::Messaggio);
    QCOMPARE(v[1].tipo, DialogoVisto::Messaggio);
    QCOMPARE(v[1].stile, Dialoghi::Stile::Monospazio);
    QCOMPARE(v[2].tipo, DialogoVisto::Messaggio);
    QCOMPARE(v[3].tipo, DialogoVisto::Domanda);
    QCOMPARE(v[3].stile, Dialoghi::Stile::Segreto);
    for (const DialogoVisto& d : v)
        QCOMPARE(d.titolo, titolo);
    QCOMPARE(t.f.terminazione.volte, 1);
    QVERIFY(t.w.close()); // the window knows it is ending: it no longer refuses to close
}

void TestCorrezione::revisione_senza_freccia_e_senza_risposta()
{
    auto p = nuova_prova();
    p->numero_quiz = 2;
    domanda(*p, 1, 7); // correct answer outside 1..5: no arrow
    domanda(*p, 2, 1);
    sbagliata(*p, 1, 2);
    sbagliata(*p, 2, 0); // a question without answers records answer 0

    const QList<Testo> r = revisioni(*p);
    QCOMPARE(r.size(), 2);

    const Testo prima = r[0];
    QVERIFY(!prima.contains("\r\n->"));
    QCOMPARE(prima.size(), 1062);
    QVERIFY(prima.startsWith("QUIZ ERRATO N.1 SU 2 SBAGLIATI \r\n"));
    QVERIFY(prima.endsWith("TU HAI SCELTO: " + campo("D1 risposta 2") + "\r\n"));

    const Testo seconda = r[1];
    QVERIFY(seconda.startsWith("QUIZ ERRATO N.2 SU 2 SBAGLIATI \r\n"));
    QVERIFY(seconda.contains("\r\n->" + campo("D2 risposta 1") + "\r\n"));
    QVERIFY(seconda.endsWith("TU HAI SCELTO: " + Testo(80, ' ') + "\r\n"));
}

void TestCorrezione::revisione_con_numeri_a_due_cifre()
{
    auto p = nuova_prova();
    p->numero_quiz = 12;
    for (int q = 1; q <= 12; ++q) {
        domanda(*p, q, 1);
        sbagliata(*p, 13 - q, 2); // reviewed in the order answered, not by question number
    }

    const QList<Testo> r = revisioni(*p);
    QCOMPARE(r.size(), 12);
    for (int e = 1; e <= 12; ++e) {
        QVERIFY(r[e - 1].startsWith("QUIZ ERRATO N." + QByteArray::number(e) +
                                    " SU 12 SBAGLIATI \r\n"));
        QVERIFY(r[e - 1].contains(campo("D" + QByteArray::number(13 - e) + " riga 1")));
    }
    QCOMPARE(testo_punteggio_conseguito(*p), Testo("Punteggio conseguito:  0 /Centesimi... "));
}

void TestCorrezione::passaggi_ripetuti_identici()
{
    Banco t;
    auto p = nuova_prova();
    p->numero_quiz = 3;
    p->esatte = 1;
    domanda(*p, 1, 1);
    domanda(*p, 3, 2);
    sbagliata(*p, 3, 1);
    sbagliata(*p, 1, 4);
    t.dopo_il_cancello(*p);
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
    Banco t;
    auto p = nuova_prova();
    p->numero_quiz = 2;
    domanda(*p, 1, 1);
    domanda(*p, 2, 1);
    sbagliata(*p, 1, 2);
    sbagliata(*p, 2, 2);
    t.dopo_il_cancello(*p);
    t.f.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo.startsWith("QUIZ ERRATO N.1")) t.w.termina();
    };
    t.w.visualizza_errtot();
    QCOMPARE(t.f.dialoghi.visti.size(), 2);
    QCOMPARE(t.f.terminazione.volte, 1);
}

QTEST_MAIN(TestCorrezione)
#include "test_correzione.moc"
