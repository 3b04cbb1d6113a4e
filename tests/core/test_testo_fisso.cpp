// The fixed texts of the program: written as UTF-8, kept as the Windows-1252 bytes the window
// shows. What the code page cannot hold is refused (and, in a fixed text, stops the build: see
// testo_fisso_errato.cpp); %1 .. %9 are filled in one pass.

#include "core/cp1252.h"
#include "core/testo_fisso.h"

#include <QTest>

class TestTestoFisso : public QObject
{
    Q_OBJECT

  private slots:
    void in_cp1252_data();
    void in_cp1252();
    void rifiutati_data();
    void rifiutati();
    void riempi_data();
    void riempi();
};

// Each row gives the converted text, the bytes expected and the characters those bytes must show,
// so the conversion is checked in both directions.
void TestTestoFisso::in_cp1252_data()
{
    QTest::addColumn<Testo>("fisso");
    QTest::addColumn<Testo>("byte");
    QTest::addColumn<QString>("mostrato");
    QTest::newRow("ascii") << TestoFisso(u8"Buon test!").testo() << Testo("Buon test!")
                           << QStringLiteral("Buon test!");
    QTest::newRow("accenti") << TestoFisso(u8"è à ì ò ù é È").testo()
                             << Testo("\xE8 \xE0 \xEC \xF2 \xF9 \xE9 \xC8")
                             << QStringLiteral("è à ì ò ù é È");
    // These characters take three bytes each in UTF-8 and one in the code page, in the range 0x80
    // to 0x9F where Latin-1 has control codes.
    QTest::newRow("fuori da Latin-1")
        << TestoFisso(u8"€ “x” – …").testo() << Testo("\x80 \x93x\x94 \x96 \x85")
        << QStringLiteral("€ “x” – …");
    // The length 6 keeps the zero byte and the "c" after it, which a C string would drop.
    QTest::newRow("CR LF e NUL") << TestoFisso(u8"a\r\nb\0c").testo() << Testo("a\r\nb\0c", 6)
                                 << QStringLiteral("a\r\nb") + QChar(0) + QStringLiteral("c");
    // Windows-1252 assigns no character to 0x81. The code passes through unchanged both ways
    // instead of being refused.
    QTest::newRow("codice indefinito")
        << TestoFisso(u8"\u0081").testo() << Testo("\x81") << QString(QChar(0x81));
    QTest::newRow("vuoto") << TestoFisso(u8"").testo() << Testo() << QString();
}

void TestTestoFisso::in_cp1252()
{
    QFETCH(Testo, fisso);
    QFETCH(Testo, byte);
    QFETCH(QString, mostrato);
    QCOMPARE(fisso, byte);
    // What a control or a dialog shows is what was typed in the source.
    QCOMPARE(da_cp1252(fisso), mostrato);
}

// The first two rows are valid UTF-8 for characters the code page does not have; the others are
// malformed UTF-8.
void TestTestoFisso::rifiutati_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("freccia, non in Windows-1252") << QByteArray("a \xE2\x86\x92 b");
    QTest::newRow("emoji") << QByteArray("\xF0\x9F\x98\x80");
    QTest::newRow("byte iniziale da solo") << QByteArray("a\xC3");
    QTest::newRow("seguito senza inizio") << QByteArray("\xA8");
    // C0 AF spells "/" in two bytes where one is enough, a form that UTF-8 forbids.
    QTest::newRow("forma troppo lunga") << QByteArray("\xC0\xAF");
    QTest::newRow("surrogato") << QByteArray("\xED\xA0\x80");
    // E8 announces a sequence of three bytes, but the text ends there.
    QTest::newRow("Latin-1 invece di UTF-8") << QByteArray("perch\xE8");
}

void TestTestoFisso::rifiutati()
{
    QFETCH(QByteArray, utf8);
    std::u8string u(utf8.begin(), utf8.end());
    // Each character takes at least one byte in UTF-8 and one in the code page, so a buffer as
    // long as the input is enough.
    std::string byte(u.size(), '\0');
    QCOMPARE(utf8_in_cp1252(u.data(), u.size(), byte.data()), -1L);
}

void TestTestoFisso::riempi_data()
{
    QTest::addColumn<Testo>("modello");
    QTest::addColumn<QList<Testo>>("valori");
    QTest::addColumn<Testo>("atteso");
    QTest::newRow("uno") << Testo("Server %1 non trovato") << QList<Testo>{"x"}
                         << Testo("Server x non trovato");
    QTest::newRow("due, in ordine inverso")
        << Testo("%2-%1") << QList<Testo>{"a", "b"} << Testo("b-a");
    // The %2 brought in by the first value is not filled in again, which a replacement done one
    // marker after the other would do.
    QTest::newRow("un valore con %2 resta com'è")
        << Testo("%1 e %2") << QList<Testo>{"100%2", "b"} << Testo("100%2 e b");
    // A marker without a value stays as typed, and so does a % with no digit after it.
    QTest::newRow("senza valore resta") << Testo("%1 %3 %") << QList<Testo>{"a"} << Testo("a %3 %");
    QTest::newRow("byte alti e NUL")
        << Testo("[%1]") << QList<Testo>{Testo("\xE8\0", 2)} << Testo("[\xE8\0]", 4);
}

void TestTestoFisso::riempi()
{
    QFETCH(Testo, modello);
    QFETCH(QList<Testo>, valori);
    QFETCH(Testo, atteso);
    Testo r;
    // A brace list has its length fixed in the source, so each count needs its own call. Rows must
    // hold one or two values.
    if (valori.size() == 1)
        r = ::riempi(modello, {valori[0]});
    else
        r = ::riempi(modello, {valori[0], valori[1]});
    QCOMPARE(r, atteso);
}

QTEST_APPLESS_MAIN(TestTestoFisso)
#include "test_testo_fisso.moc"
