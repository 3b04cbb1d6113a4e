/*
 * Checks the two converters between Windows-1252 bytes and QString. da_cp1252() must give one
 * UTF-16 unit for each byte; a_cp1252() must bring the same bytes back, or put '?' where a
 * character has no byte and report the loss through its bool pointer. Table-driven tests take
 * their rows from the matching _data() slot, which Qt Test runs first.
 */
#include "core/cp1252.h"

#include <QTest>

class TestCp1252 : public QObject
{
    Q_OBJECT

  private slots:
    void tutti_i_codici_tornano_uguali();
    void corrispondenze_data();
    void corrispondenze();
    void non_rappresentabili_data();
    void non_rappresentabili();
};

void TestCp1252::tutti_i_codici_tornano_uguali()
{
    Testo tutti;
    for (int c = 0; c < 256; ++c)
        tutti += char(c);
    const QString s = da_cp1252(tutti);
    QCOMPARE(s.size(), 256);
    // Starts at true, so the final check passes only if a_cp1252() itself writes false.
    bool perso = true;
    QCOMPARE(a_cp1252(s, &perso), tutti);
    QVERIFY(!perso);
}

void TestCp1252::corrispondenze_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");
    QTest::newRow("NUL") << 0x00 << 0x0000;
    QTest::newRow("CR") << 0x0D << 0x000D;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    // The five undefined bytes map to the control code of the same number; without that the
    // 256-byte round trip would lose them.
    QTest::newRow("0x81 indefinito") << 0x81 << 0x0081;
    QTest::newRow("0x8D indefinito") << 0x8D << 0x008D;
    QTest::newRow("0x8F indefinito") << 0x8F << 0x008F;
    QTest::newRow("0x90 indefinito") << 0x90 << 0x0090;
    QTest::newRow("0x9D indefinito") << 0x9D << 0x009D;
    QTest::newRow("virgoletta") << 0x92 << 0x2019;
    QTest::newRow("trattino lungo") << 0x97 << 0x2014;
    QTest::newRow("Y dieresi") << 0x9F << 0x0178;
    QTest::newRow("spazio non separabile") << 0xA0 << 0x00A0;
    QTest::newRow("e grave") << 0xE8 << 0x00E8;
    QTest::newRow("y dieresi") << 0xFF << 0x00FF;
}

void TestCp1252::corrispondenze()
{
    QFETCH(int, byte);
    QFETCH(int, unicode);
    // The count-and-character form keeps NUL as a text of one byte.
    const Testo t(1, char(byte));
    QCOMPARE(da_cp1252(t), QString(QChar(char16_t(unicode))));
    QCOMPARE(a_cp1252(QString(QChar(char16_t(unicode)))), t);
}

void TestCp1252::non_rappresentabili_data()
{
    QTest::addColumn<QString>("testo");
    QTest::addColumn<Testo>("atteso");
    QTest::addColumn<bool>("perso");
    QTest::newRow("ascii") << QStringLiteral("Perché 5€") << Testo("Perch\xE9 5\x80") << false;
    QTest::newRow("omega") << QStringLiteral("\u03A9x") << Testo("?x") << true;
    // U+0080 is a C1 control; the byte 0x80 is the euro sign, so it has no byte of its own.
    QTest::newRow("U+0080") << QStringLiteral("\u0080") << Testo("?") << true;
    // The literal is split because 'b' is a hex digit and would be read as part of \x80. The
    // surrogate pair must give one '?', not two.
    QTest::newRow("fuori BMP, un solo ?") << QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                               "b")
                                          << Testo("a?b") << true;
    QTest::newRow("surrogato isolato") << QString(QChar(0xD800)) + "z" << Testo("?z") << true;
}

void TestCp1252::non_rappresentabili()
{
    QFETCH(QString, testo);
    QFETCH(Testo, atteso);
    QFETCH(bool, perso);
    // Starts opposite to the expected value, so a flag left untouched fails.
    bool p = !perso;
    QCOMPARE(a_cp1252(testo, &p), atteso);
    QCOMPARE(p, perso);
}

QTEST_APPLESS_MAIN(TestCp1252)
#include "test_cp1252.moc"
