// A question's picture: in front of every other control, whole, at its own size one pixel on one
// screen pixel when it fits, else scaled down smoothly to the room below the answers, keeping its
// proportions. CTest runs this program at the platform's scale and at twice that.

#include "support/finestra.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

namespace {

// Black and white columns one pixel wide: any smooth reduction turns them grey.
QImage righe_alterne(QSize dimensione)
{
    QImage i(dimensione, QImage::Format_RGB32);
    for (int x = 0; x < i.width(); ++x)
        for (int y = 0; y < i.height(); ++y)
            i.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return i;
}

} // namespace

class TestFigura : public QObject
{
    Q_OBJECT

  private slots:
    void dimensione_data();
    void dimensione();
    void davanti_a_tutto();
};

void TestFigura::dimensione_data()
{
    QTest::addColumn<QSize>("foto");
    QTest::newRow("piccola") << QSize(160, 90);
    QTest::newRow("1 pixel") << QSize(1, 1);
    QTest::newRow("foto 1600x1200") << QSize(1600, 1200);
    QTest::newRow("panoramica") << QSize(4000, 100);
    QTest::newRow("alta") << QSize(100, 3000);
    QTest::newRow("appena troppo larga") << QSize(5000, 5);
}

void TestFigura::dimensione()
{
    QFETCH(QSize, foto);
    Finestra s;
    quizz& w = s.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const qreal rapporto = w.devicePixelRatioF();
    const QImage originale = righe_alterne(foto);
    QLabel* figura = s.c<QLabel>(QStringLiteral("Pictimg"));
    w.mostra_figura(originale, QStringLiteral("foto.png"));
    figura->show();

    const QPixmap mostrata = figura->pixmap();
    // The room is what lies below the picture box's top inside the window, in screen pixels.
    const QSize spazio(qFloor((w.width() - figura->x()) * rapporto),
                       qFloor((w.height() - figura->y()) * rapporto));
    QCOMPARE(mostrata.devicePixelRatio(), rapporto);
    if (foto.width() <= spazio.width() && foto.height() <= spazio.height()) {
        // Its own size, pixel for pixel.
        QCOMPARE(mostrata.size(), foto);
        QImage pixel = mostrata.toImage().convertToFormat(QImage::Format_RGB32);
        pixel.setDevicePixelRatio(1);
        QCOMPARE(pixel, originale);
    } else {
        // Down to the room, never cropped, proportions kept (to the rounding of one pixel).
        QVERIFY(mostrata.width() <= spazio.width() && mostrata.height() <= spazio.height());
        QVERIFY(mostrata.width() == spazio.width() || mostrata.height() == spazio.height());
        const double prima = double(foto.width()) / foto.height();
        const double dopo = double(mostrata.width()) / mostrata.height();
        QVERIFY2(qAbs(dopo - prima) / prima < 0.02 || qMin(mostrata.width(), mostrata.height()) <= 50,
                 qPrintable(QStringLiteral("%1 vs %2").arg(prima).arg(dopo)));
        // Smoothly: the one-pixel columns blend into grey.
        const QRgb centro = mostrata.toImage().pixel(mostrata.width() / 2, mostrata.height() / 2);
        QVERIFY2(qRed(centro) > 40 && qRed(centro) < 215, qPrintable(QString::number(qRed(centro))));
    }
    // The box holds the whole picture and lies inside the window.
    const QRect scatola = figura->geometry();
    QVERIFY(w.rect().contains(scatola));
    QVERIFY(scatola.width() * rapporto >= mostrata.width() - 0.01);
    QVERIFY(scatola.height() * rapporto >= mostrata.height() - 0.01);
    QCOMPARE(figura->accessibleDescription(), QStringLiteral("foto.png"));
}

void TestFigura::davanti_a_tutto()
{
    Finestra s;
    quizz& w = s.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* figura = s.c(QStringLiteral("Pictimg"));
    w.mostra_figura(righe_alterne(QSize(1600, 1200)), QStringLiteral("foto.png"));
    figura->show();
    s.c(QStringLiteral("LBLimmagine"))->show();
    // Where the picture box overlaps the answers box and the frame, the picture is what shows.
    const QRect scatola = figura->geometry();
    for (QWidget* sotto : {s.c(QStringLiteral("Txtrisposta")), s.c(QStringLiteral("Frmrisp"))}) {
        const QRect comune = scatola.intersected(sotto->geometry());
        QVERIFY2(!comune.isEmpty(), qPrintable(sotto->objectName()));
        QCOMPARE(w.childAt(comune.center()), figura);
    }
    // Above every control; only the focus mark, which lets every click through, may be higher.
    QWidget* in_cima = nullptr;
    for (QObject* o : w.children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->testAttribute(Qt::WA_TransparentForMouseEvents))
            in_cima = c;
    QCOMPARE(in_cima, figura);
}

QTEST_MAIN(TestFigura)
#include "test_figura.moc"
