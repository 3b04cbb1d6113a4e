// Every option button stands level with the first line of its answer: for 1 to 5 answers, short
// or wrapped, measured through the text layout of the answers box. CTest runs this program at
// the platform's scale and again at twice that (QT_SCALE_FACTOR=2).

#include "support/finestra.h"
#include "window/risposte.h"
#include "window/scala.h"

#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace {

// One question with these answers, shown in questionnaire order.
void mostra(quizz& w, const QList<Testo>& risposte)
{
    w.imposta_tempo(3600);
    Prova p;
    metti_domanda(p, 1, {"Domanda"}, risposte, 1);
    metti_posto(p, 1, 1, {1, 2, 3, 4, 5}, 1);
    p.numero_quiz = 1;
    p.corrente = 1;
    w.inizia_prova(p);
    QCoreApplication::processEvents();
}

// Vertical centre of the circle of option button k, in window coordinates.
qreal centro_cerchio(const quizz& w, int k)
{
    const QRadioButton* b = opzione(w, k);
    QStyleOptionButton stile;
    stile.initFrom(b);
    const QRectF cerchio = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &stile, b);
    return b->mapTo(&w, QPointF(0, cerchio.center().y())).y();
}

} // namespace

class TestRisposte : public QObject
{
    Q_OBJECT

  private slots:
    void scala_applicata();
    void fattore_di_scala_data();
    void fattore_di_scala();
    void livello_data();
    void livello();
};

void TestRisposte::scala_applicata()
{
    Finestra s;
    s.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.w));
    const double atteso = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                              ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                              : 1.0;
    QCOMPARE(s.w.devicePixelRatioF(), atteso);
}

void TestRisposte::fattore_di_scala_data()
{
    // The scala setting multiplies whatever scale factor the environment already asks for.
    QTest::addColumn<double>("scala");
    QTest::addColumn<QByteArray>("esistente");
    QTest::addColumn<QByteArray>("atteso");
    QTest::newRow("solo scala") << 1.5 << QByteArray() << QByteArray("1.5");
    QTest::newRow("per 2") << 1.5 << QByteArray("2") << QByteArray("3");
    QTest::newRow("esistente malformato") << 2.0 << QByteArray("x") << QByteArray("2");
    QTest::newRow("esistente zero") << 2.0 << QByteArray("0") << QByteArray("2");
}

void TestRisposte::fattore_di_scala()
{
    QFETCH(double, scala);
    QFETCH(QByteArray, esistente);
    QFETCH(QByteArray, atteso);
    QCOMPARE(fattore_scala(scala, esistente), atteso);
}

void TestRisposte::livello_data()
{
    QTest::addColumn<QList<Testo>>("risposte");
    QTest::addColumn<double>("punti");  // the answers' face size; 0 keeps the window's
    QTest::addColumn<int>("a_capo");    // option whose answer wraps at that size; 0 none
    QTest::addColumn<bool>("resta");    // and still wraps once laid out

    const Testo lunga = Testo(78, 'W') + "!!";
    QTest::newRow("1 risposta") << QList<Testo>{"Roma"} << 0.0 << 0 << false;
    QTest::newRow("3 risposte") << QList<Testo>{"Napoli", "Roma", "Milano"} << 0.0 << 0 << false;
    QTest::newRow("5 risposte") << QList<Testo>{"Napoli", "Roma", "Milano", "Torino", "Bari"}
                                << 0.0 << 0 << false;
    QTest::newRow("5 da 80 caratteri")
        << QList<Testo>{lunga, lunga, lunga, lunga, lunga} << 0.0 << 0 << false;
    // A face wider than the box was drawn for: the long answer wraps. The last one has room
    // below it and stays wrapped; one above another answer makes the box take a smaller size.
    QTest::newRow("ultima a capo") << QList<Testo>{"Napoli", "Roma", lunga} << 12.0 << 3 << true;
    QTest::newRow("seconda a capo")
        << QList<Testo>{"Napoli", lunga, "Milano", "Torino", "Bari"} << 12.0 << 2 << false;
    QTest::newRow("tutte a capo")
        << QList<Testo>{lunga, lunga, lunga, lunga, lunga} << 14.0 << 1 << false;
}

void TestRisposte::livello()
{
    QFETCH(QList<Testo>, risposte);
    QFETCH(double, punti);
    QFETCH(int, a_capo);
    QFETCH(bool, resta);

    Finestra s;
    quizz& w = s.w;
    auto* casella = s.c<CasellaRisposte>(QStringLiteral("Txtrisposta"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (punti > 0) {
        QFont f = casella->font();
        f.setPointSizeF(punti);
        casella->imposta_carattere(f);
        if (a_capo > 0) {
            // At the size asked for, the answer is wider than the box.
            const QString riga = QStringLiteral("A)") + QString::fromLatin1(risposte[a_capo - 1]);
            QVERIFY(QFontMetricsF(f).horizontalAdvance(riga) > casella->viewport()->width());
        }
    }
    mostra(w, risposte);

    int viste = 0;
    for (QTextBlock b = casella->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty()) continue;
        const int k = b.text().at(0).unicode() - u'A' + 1;
        QVERIFY2(k >= 1 && k <= 5, qPrintable(b.text()));
        ++viste;
        QVERIFY(opzione(w, k)->isEnabled());
        if (k == a_capo && resta) QVERIFY2(b.layout()->lineCount() >= 2, "no longer wraps");

        // The first line as the layout placed it, in window coordinates.
        const QRect nel_riquadro = casella->cursorRect(QTextCursor(b));
        const QRectF riga(casella->viewport()->mapTo(&w, nel_riquadro.topLeft()),
                          QSizeF(nel_riquadro.size()));
        const qreal cerchio = centro_cerchio(w, k);
        const QString dove = QStringLiteral("%1: line %2..%3, button centre %4")
                                 .arg(QChar(u'A' + k - 1))
                                 .arg(riga.top())
                                 .arg(riga.bottom())
                                 .arg(cerchio);
        QVERIFY2(riga.top() <= cerchio && cerchio <= riga.bottom(), qPrintable(dove));
        QVERIFY2(qAbs(riga.center().y() - cerchio) <= 1.5, qPrintable(dove));
        // The whole first line is inside the box.
        QVERIFY2(casella->viewport()->rect().contains(nel_riquadro), qPrintable(dove));
    }
    QCOMPARE(viste, risposte.size());
}

QTEST_MAIN(TestRisposte)
#include "test_risposte.moc"
