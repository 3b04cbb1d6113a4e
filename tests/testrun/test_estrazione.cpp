// The draw, on the test model alone: no window is built.

#include "core/cp1252.h"
#include "model/prova.h"
#include "platform/servizi_qt.h"
#include "support/finti.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <memory>

// Questions described by (nrisp, corretta); the texts do not matter to the draw.
struct Bozza
{
    // May lie outside 0 to 5 in some rows, to see that the draw copes with a damaged count.
    qint16 nrisp;
    // Number of the right answer. A value that matches none of the answers is allowed and must
    // give a right position of 0.
    qint16 corretta;
};
// Lets the type travel in test table columns. The macro has to stand at global scope, which keeps
// Bozza out of the unnamed namespace below.
Q_DECLARE_METATYPE(Bozza)

namespace {

// Fills just the two values the draw works from and leaves the positions at their defaults.
// Questions count from 1, the list from 0.
Prova carica(const QList<Bozza>& bozze)
{
    Prova p;
    p.numero_quiz = qint16(bozze.size());
    for (int i = 0; i < bozze.size(); ++i) {
        p.quiz(i + 1).nrisp = bozze[i].nrisp;
        p.quiz(i + 1).corretta = bozze[i].corretta;
    }
    return p;
}

// Every invariant the display relies on, checked position by position.
void verifica_estrazione(const Prova& prova, int posizioni)
{
    // Kept across all positions to catch a repeated question, while the set of answers further
    // down starts afresh at each position. A failed check returns from this helper alone, but Qt
    // Test still marks the running test as failed.
    QSet<int> domande;
    for (int p = 1; p <= posizioni; ++p) {
        const Estrazione& e = prova.estratti(p);
        QVERIFY2(e.numero >= 1 && e.numero <= prova.numero_quiz, qPrintable(QString::number(p)));
        QVERIFY2(!domande.contains(e.numero), "a question drawn twice");
        domande.insert(e.numero);

        const Domanda& d = prova.quiz(e.numero);
        // The count is copied as it stands, even when out of range; the limit of 0 to 5 applies to
        // the answers placed.
        QCOMPARE(e.nrisp, d.nrisp);
        const int n = qBound(0, int(d.nrisp), 5);
        QSet<int> risposte;
        // Stays 0 when the right answer is not among those placed, for example when `corretta` is
        // 2 and there is one answer.
        int attesa = 0;
        for (int k = 1; k <= 5; ++k) {
            const int r = e.ordine(k);
            if (k > n) {
                // Slots beyond the number of answers must be 0.
                QCOMPARE(r, 0);
                continue;
            }
            QVERIFY(r >= 1 && r <= n);
            QVERIFY2(!risposte.contains(r), "an answer placed twice");
            risposte.insert(r);
            if (r == d.corretta) attesa = k;
        }
        QCOMPARE(int(e.pos_corretta), attesa);
    }
    // Positions that were not asked for must be left as they were created.
    for (int p = posizioni + 1; p <= capacita_quiz; ++p)
        QCOMPARE(prova.estratti(p), Estrazione{});
}

} // namespace

class TestEstrazione : public QObject
{
    Q_OBJECT

  private slots:
    void random_formula_data();
    void random_formula();
    void riscaldamento_dal_nome_data();
    void riscaldamento_dal_nome();
    void ordine_di_consumo_esatto();
    void invarianti_con_generatore_seminato_data();
    void invarianti_con_generatore_seminato();
    void casi_limite_non_si_bloccano_data();
    void casi_limite_non_si_bloccano();
};

void TestEstrazione::random_formula_data()
{
    QTest::addColumn<int>("limitesup");
    QTest::addColumn<float>("r");
    QTest::addColumn<int>("atteso");

    // The result is the whole part of limit times value, plus 1, so values from 0 up to just under
    // 1 give 1 to the limit.
    QTest::newRow("uno, zero") << 1 << 0.0f << 1;
    QTest::newRow("uno, quasi uno") << 1 << std::nextafter(1.0f, 0.0f) << 1;
    QTest::newRow("dieci, zero") << 10 << 0.0f << 1;
    // In single precision 10 * 0.7f rounds up to 7 and would give 8.
    QTest::newRow("dieci, 0.7 in doppia precisione") << 10 << 0.7f << 7;
    // As a float one third is slightly above the true value, so the product just passes 1 and the
    // result is 2.
    QTest::newRow("tre, un terzo") << 3 << (1.0f / 3.0f) << 2;
    QTest::newRow("dieci, quasi uno") << 10 << std::nextafter(1.0f, 0.0f) << 10;
    QTest::newRow("massimo, quasi uno") << 32767 << std::nextafter(1.0f, 0.0f) << 32767;
    // 10000 times 0.5 is exactly 5000, plus 1.
    QTest::newRow("diecimila, meta") << 10000 << 0.5f << 5001;
    // A generator that broke its promise still yields a number in range.
    QTest::newRow("generatore a uno") << 10 << 1.0f << 10;
    QTest::newRow("generatore negativo") << 10 << -0.5f << 1;
    QTest::newRow("generatore NaN") << 10 << std::nanf("") << 1;
}

void TestEstrazione::random_formula()
{
    QFETCH(int, limitesup);
    QFETCH(float, r);
    QFETCH(int, atteso);

    CasualeFinto casuale;
    // The second value must be left in the queue: one call takes exactly one value from the
    // generator.
    casuale.valori.append({r, 0.25f});
    QCOMPARE(int(random(casuale, qint16(limitesup))), atteso);
    QCOMPARE(casuale.consumati, 1);
}

void TestEstrazione::riscaldamento_dal_nome_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<int>("consumati");

    QTest::newRow("vuoto") << QString() << 0;
    // The number of values thrown away is the sum of the character codes: 65 + 66 = 131.
    QTest::newRow("AB") << QStringLiteral("AB") << 131;
    QTest::newRow("nome con blank") << QStringLiteral("Rossi Mario") << 1064;
    // The euro sign is code 128 in Windows-1252 (three bytes in UTF-8, none in Latin-1).
    QTest::newRow("euro") << QStringLiteral("\u20ac") << 128;
    QTest::newRow("accentate") << QStringLiteral("\u00e0\u00f9") << 224 + 249;
    // 128 times 255 is 32640, still under the cap of 32767; one more character would make 32895,
    // which the next row expects to be cut to 32767.
    QTest::newRow("fino al limite") << QString(128, QChar(0xff)) << 128 * 255;
    QTest::newRow("oltre il limite") << QString(129, QChar(0xff)) << 32767;
    QTest::newRow("molto oltre") << QString(400, QChar(0xff)) << 32767;
}

void TestEstrazione::riscaldamento_dal_nome()
{
    QFETCH(QString, nome);
    QFETCH(int, consumati);

    // The name as the student's box holds it: Windows-1252 bytes.
    CasualeFinto casuale;
    inizializza_seme(casuale, a_cp1252(nome));
    QCOMPARE(casuale.consumati, consumati);
}

// Fixes the exact sequence in which values are taken: warm-up, then for each position the question
// followed by its answers. A repeated pick is rejected and costs one more value, so any change in
// that order shifts all later results.
void TestEstrazione::ordine_di_consumo_esatto()
{
    CasualeFinto casuale;
    const Testo nome = "A"; // 65 warm-up values
    // Question 1 has two answers with the second right, question 2 four with the first right,
    // question 3 three with the third right.
    Prova prova = carica({{2, 2}, {4, 1}, {3, 3}});

    // Warm-up values that would pick question 3 if one too few were consumed.
    for (int i = 0; i < 65; ++i)
        casuale.valori.enqueue(0.99f);
    // Each value turns into a number through the limit in force: with three questions 0.90 gives
    // 2.7, hence 3, and with the four answers of question 2 a value of 0.80 gives 3.2, hence 4.
    casuale.valori.append({
        0.90f,                      // position 1: question 3
        0.90f, 0.10f, 0.20f, 0.50f, //   answers 3, 1, (1 again: rejected), 2
        0.95f, 0.05f,               // position 2: (3 taken), question 1
        0.70f, 0.60f, 0.20f,        //   answers 2, (2 again), 1
        0.00f, 0.99f, 0.40f,        // position 3: (1 taken), (3 taken), question 2
        0.80f, 0.30f, 0.10f, 0.60f, //   answers 4, 2, 1, 3
    });
    mischiatutto(prova, casuale, nome, prova.numero_quiz);

    // The 17 values after the warm-up are 5, 5 and 7 for the three positions, rejected picks
    // included.
    QCOMPARE(casuale.consumati, 65 + 17);
    QVERIFY(casuale.valori.isEmpty());

    const auto ordine = [&](int p) {
        QList<int> o;
        for (int k = 1; k <= 5; ++k)
            o << prova.estratti(p).ordine(k);
        return o;
    };
    QCOMPARE(prova.estratti(1).numero, 3);
    QCOMPARE(ordine(1), QList<int>({3, 1, 2, 0, 0}));
    // Answer 3 is the right one for question 3 and was placed first.
    QCOMPARE(prova.estratti(1).pos_corretta, 1);
    QCOMPARE(prova.estratti(1).nrisp, 3);
    QCOMPARE(prova.estratti(2).numero, 1);
    QCOMPARE(ordine(2), QList<int>({2, 1, 0, 0, 0}));
    QCOMPARE(prova.estratti(2).pos_corretta, 1);
    QCOMPARE(prova.estratti(3).numero, 2);
    QCOMPARE(ordine(3), QList<int>({4, 2, 1, 3, 0}));
    // Question 2 has answer 1 as the right one, and it came out third.
    QCOMPARE(prova.estratti(3).pos_corretta, 3);
    QCOMPARE(prova.estratti(4), Estrazione{});
}

void TestEstrazione::invarianti_con_generatore_seminato_data()
{
    QTest::addColumn<QList<Bozza>>("bozze");
    QTest::addColumn<quint32>("seme");

    QTest::newRow("una domanda, una risposta") << QList<Bozza>{{1, 1}} << 1u;
    // The right answer does not exist, so the draw must finish with a right position of 0.
    QTest::newRow("una risposta, corretta fuori") << QList<Bozza>{{1, 2}} << 2u;
    QTest::newRow("corretta zero e negativa") << QList<Bozza>{{3, 0}, {5, -1}, {2, 9}} << 3u;
    QTest::newRow("domanda senza risposte") << QList<Bozza>{{0, 1}, {2, 2}} << 4u;
    for (const int n : {7, 40, 299}) {
        // The counts run through 0 to 5 and the right answers through -1 to 6, so the larger tests
        // mix valid questions with ones that have no answers or no right one.
        QList<Bozza> bozze;
        for (int i = 0; i < n; ++i)
            bozze.append({qint16(i % 6), qint16(i % 8 - 1)});
        for (const quint32 seme : {11u, 12345u})
            QTest::addRow("%d domande, seme %u", n, seme) << bozze << seme;
    }
}

void TestEstrazione::invarianti_con_generatore_seminato()
{
    QFETCH(QList<Bozza>, bozze);
    QFETCH(quint32, seme);

    CasualeQt casuale;
    // A fixed seed makes a failing row repeatable.
    casuale.semina(seme);
    Prova prova = carica(bozze);
    mischiatutto(prova, casuale, Testo(), prova.numero_quiz);
    verifica_estrazione(prova, prova.numero_quiz);
}

void TestEstrazione::casi_limite_non_si_bloccano_data()
{
    QTest::addColumn<QList<Bozza>>("bozze");
    QTest::addColumn<int>("numero_quiz");
    QTest::addColumn<int>("ntest");
    QTest::addColumn<int>("posizioni");

    QTest::newRow("nessuna domanda") << QList<Bozza>{} << 0 << 0 << 0;
    QTest::newRow("testo finito nella testata") << QList<Bozza>{} << -1 << -1 << 0;
    // Five positions are asked for but there are three questions: the draw must stop after the
    // third instead of looking for a fourth without end.
    QTest::newRow("piu posizioni che domande")
        << QList<Bozza>{{2, 1}, {3, 3}, {1, 1}} << 3 << 5 << 3;
    // Counts of 7 and -2 lie outside the five answer slots, on either side.
    QTest::newRow("conteggio risposte guasto") << QList<Bozza>{{7, 5}, {-2, 1}} << 2 << 2 << 2;
}

void TestEstrazione::casi_limite_non_si_bloccano()
{
    QFETCH(QList<Bozza>, bozze);
    QFETCH(int, numero_quiz);
    QFETCH(int, ntest);
    QFETCH(int, posizioni);

    CasualeQt casuale;
    casuale.semina(7);
    Prova prova = carica(bozze);
    // Replaces the count taken from the list, because a row may need one that the list cannot
    // give, such as -1.
    prova.numero_quiz = qint16(numero_quiz);
    mischiatutto(prova, casuale, Testo(), qint16(ntest));

    // Positions and answers stay within their tables, whatever the counts said.
    QSet<int> domande;
    for (int p = 1; p <= posizioni; ++p) {
        const Estrazione& e = prova.estratti(p);
        QVERIFY(e.numero >= 1 && e.numero <= prova.numero_quiz);
        domande.insert(e.numero);
        for (int k = 1; k <= 5; ++k)
            QVERIFY(e.ordine(k) >= 0 && e.ordine(k) <= 5);
    }
    // The set drops repeats, so equal sizes mean that each position got a different question.
    QCOMPARE(domande.size(), posizioni);
    // The first position past the drawn ones is untouched; with nothing drawn that is position 1.
    QCOMPARE(prova.estratti(posizioni + 1), Estrazione{});
}

QTEST_MAIN(TestEstrazione)
#include "test_estrazione.moc"
