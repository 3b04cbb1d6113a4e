/*
 * Checks the conversions between doubles, 16-bit integers and text, where a result that is almost
 * right counts as wrong. Doubles are compared through bit(), which turns each into its exact bits,
 * so neighbouring values and the two zeros stay distinct. The tables cover ordinary input, halfway
 * cases, values out of range, infinities and NaN, while very long texts and the extreme doubles
 * have slots of their own. Reading and writing must also give the same results whatever the
 * default locale is.
 */
#include "core/numeri.h"

#include <QLocale>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

class TestNumeri : public QObject
{
    Q_OBJECT

  private slots:
    void valore_numerico_data();
    void valore_numerico();
    void valore_numerico_testi_enormi();
    void arrotonda_pari_data();
    void arrotonda_pari();
    void intero16_data();
    void intero16();
    void numero_in_testo_data();
    void numero_in_testo();
    void numero_in_testo_valori_estremi();
    void indipendente_dal_locale();
    void cifre_e_blank_finali();
};

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();

// A double as its exact bits: QCOMPARE on doubles forgives about 1e-12 of relative error, which
// hides the one-ulp and off-by-one faults these rows are about.
QByteArray bit(double v)
{
    // The hexadecimal bits decide the comparison; the %a and %.17g forms after them are there to
    // make a failure readable. Zero and minus zero differ in the top bit, so they do not compare
    // equal here.
    char t[64];
    std::snprintf(t, sizeof t, "%a (%.17g)", v, v);
    return QByteArray::number(std::bit_cast<quint64>(v), 16) + ' ' + t;
}
} // namespace

void TestNumeri::valore_numerico_data()
{
    QTest::addColumn<Testo>("testo");
    QTest::addColumn<double>("atteso");

    QTest::newRow("vuoto") << Testo() << 0.0;
    QTest::newRow("solo lettere") << Testo("abc") << 0.0;
    QTest::newRow("intero") << Testo("42") << 42.0;
    QTest::newRow("zeri iniziali") << Testo("007") << 7.0;
    // Blanks, tabs and LFs are skipped even between digits, so "1 30" is 130 and not 1. A CR is
    // not among them: it ends the number.
    QTest::newRow("blank nel numero") << Testo("1 30") << 130.0;
    QTest::newRow("blank tab e LF ovunque") << Testo(" \t-\n1 2 . 5 ") << -12.5;
    QTest::newRow("CR chiude il numero") << Testo("3\r\n") << 3.0;
    QTest::newRow("segno +") << Testo("+7") << 7.0;
    QTest::newRow("solo segno") << Testo("-") << 0.0;
    QTest::newRow("solo punto") << Testo(".") << 0.0;
    QTest::newRow("punto iniziale") << Testo(".5") << 0.5;
    QTest::newRow("punto finale") << Testo("5.") << 5.0;
    QTest::newRow("coda ignorata") << Testo("3.25xyz") << 3.25;
    QTest::newRow("secondo punto") << Testo("1.5.3") << 1.5;
    QTest::newRow("virgola non decimale") << Testo("12,5") << 12.0;
    // Two adjacent literals keep the escape apart from the digit, since "\05" would be one octal
    // character. The length 3 takes in the zero byte and the 5 after it, which must not be read.
    QTest::newRow("NUL chiude") << Testo("4\0"
                                         "5",
                                         3)
                                << 4.0;
    QTest::newRow("esponente E") << Testo("1E3") << 1000.0;
    QTest::newRow("esponente e con +") << Testo("1e+3") << 1000.0;
    QTest::newRow("esponente negativo") << Testo("2.5E-1") << 0.25;
    // D marks an exponent just as E does, in either case.
    QTest::newRow("esponente D") << Testo("1D2") << 100.0;
    QTest::newRow("esponente d") << Testo("-1.5d1") << -15.0;
    QTest::newRow("blank nell'esponente") << Testo("1 E - 2") << 0.01;
    // An exponent without digits is dropped and the mantissa stands alone.
    QTest::newRow("E senza cifre") << Testo("1E") << 1.0;
    QTest::newRow("E e segno senza cifre") << Testo("1E-x") << 1.0;
    QTest::newRow("E senza mantissa") << Testo("E5") << 0.0;
    QTest::newRow("decimale esatto") << Testo("0.1") << 0.1;
    QTest::newRow("zeri e esponente") << Testo("00.0012e3") << 1.2;
    QTest::newRow("&H") << Testo("&H1F") << 31.0;
    QTest::newRow("&h minuscolo") << Testo("&hff") << 255.0;
    // The hexadecimal digits are read as an unsigned value: 32 set bits give 4294967295, not -1.
    QTest::newRow("&H a 32 bit") << Testo("&HFFFFFFFF") << 4294967295.0;
    QTest::newRow("&H da solo") << Testo("&H") << 0.0;
    QTest::newRow("&H con blank") << Testo("& H 1 0") << 16.0;
    QTest::newRow("&H coda") << Testo("&H1G") << 1.0;
    QTest::newRow("&O") << Testo("&O17") << 15.0;
    // 8 is no octal digit, so the number is 17 in base 8, that is 1 * 8 + 7 = 15.
    QTest::newRow("&o, 8 chiude") << Testo("&o178") << 15.0;
    QTest::newRow("& senza H o O") << Testo("&X1") << 0.0;
    // A sign is not accepted before &: the result is plain 0, neither -16 nor minus zero.
    QTest::newRow("segno prima di &") << Testo("-&H10") << 0.0;
    QTest::newRow("oltre il double") << Testo("1e400") << inf;
    QTest::newRow("oltre il double negativo") << Testo("-1e400") << -inf;
    QTest::newRow("sotto il double") << Testo("1e-400") << 0.0;
    // This exponent does not fit in 64 bits, so adding up its digits must not wrap round to a
    // small or negative value.
    QTest::newRow("esponente enorme") << Testo("1E99999999999999999999") << inf;
    QTest::newRow("esponente enorme negativo") << Testo("5E-99999999999999999999") << 0.0;
    // A zero mantissa wins over the exponent; scaling it by an infinite power of ten would give
    // NaN.
    QTest::newRow("zero con esponente enorme") << Testo("0E99999") << 0.0;
}

void TestNumeri::valore_numerico()
{
    QFETCH(Testo, testo);
    QFETCH(double, atteso);
    // Bit for bit, so no "-0" from a text without a number either.
    QCOMPARE(bit(::valore_numerico(testo)), bit(atteso));
}

// In the halfway case below, 9007199254740993 is 2^53 + 1, midway between two doubles. Alone it
// would round to the even one, ...992; the 1 after 400 zeros puts it above the middle and makes
// ...994 the right answer.
void TestNumeri::valore_numerico_testi_enormi()
{
    // 400 digits: beyond a double, so infinity, not garbage or a crash.
    QCOMPARE(bit(::valore_numerico("1" + Testo(399, '0'))), bit(inf));
    // 300 digits still fit and round correctly.
    QCOMPARE(bit(::valore_numerico("1" + Testo(299, '0'))), bit(1e299));
    // Digits far past any double precision, then an exponent that brings them back in range.
    QCOMPARE(bit(::valore_numerico("0." + Testo(500, '0') + "1e511")), bit(1e10));
    // The digits alone are beyond a double, so the exponent has to be applied before the range is
    // judged.
    QCOMPARE(bit(::valore_numerico("1" + Testo(2000, '0') + "e-2000")), bit(1.0));
    // Long digit runs past the kept precision still count as a sticky digit.
    QCOMPARE(bit(::valore_numerico("0." + Testo(5000, '3'))), bit(1.0 / 3));
    // Just above the halfway point between two doubles only through a digit far down.
    QCOMPARE(bit(::valore_numerico("9007199254740993." + Testo(400, '0') + "1")),
             bit(9007199254740994.0));
    // 300 hexadecimal digits take 1200 bits, while a finite double stays below 2^1024.
    QCOMPARE(bit(::valore_numerico("&H" + Testo(300, 'F'))), bit(inf));
}

// A value halfway between two integers goes to the even one: 2.5 gives 2 and 3.5 gives 4. NaN and
// the infinities give 0.
void TestNumeri::arrotonda_pari_data()
{
    QTest::addColumn<double>("valore");
    QTest::addColumn<double>("atteso");
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("3.5") << 3.5 << 4.0;
    QTest::newRow("0.5") << 0.5 << 0.0;
    // The result is plain 0, though the usual library rounding keeps the sign and gives minus
    // zero.
    QTest::newRow("-0.5") << -0.5 << 0.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("-3.5") << -3.5 << -4.0;
    QTest::newRow("sotto la metà") << 1.4999999999 << 1.0;
    QTest::newRow("sopra la metà") << 2.5000001 << 3.0;
    QTest::newRow("negativo") << -2.6 << -3.0;
    // This is 2^52 + 1, where doubles are 1 apart. Adding 0.5 and cutting would first round up to
    // 2^52 + 2 and so change a value that is already an integer.
    QTest::newRow("intero grande") << 4503599627370497.0 << 4503599627370497.0;
    QTest::newRow("enorme") << 1e300 << 1e300;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    QTest::newRow("+inf") << inf << 0.0;
    QTest::newRow("-inf") << -inf << 0.0;
}

void TestNumeri::arrotonda_pari()
{
    QFETCH(double, valore);
    QFETCH(double, atteso);
    // Bit for bit: 2^52 + 1 is a row of its own, and 0 is never "-0".
    QCOMPARE(bit(::arrotonda_pari(valore)), bit(atteso));
}

// The range is judged after rounding to even, and a value outside it is held at the nearest limit
// with the flag set.
void TestNumeri::intero16_data()
{
    QTest::addColumn<double>("valore");
    QTest::addColumn<int>("atteso");
    QTest::addColumn<bool>("fuori");
    QTest::newRow("2.5") << 2.5 << 2 << false;
    QTest::newRow("massimo") << 32767.0 << 32767 << false;
    // 32766.5 rounds down to the even 32766 and fits, while 32767.5 in the next row rounds up to
    // 32768 and does not.
    QTest::newRow("32766.5 pari") << 32766.5 << 32766 << false;
    QTest::newRow("32767.5 va a 32768") << 32767.5 << 32767 << true;
    QTest::newRow("minimo") << -32768.0 << -32768 << false;
    QTest::newRow("-32768.5 pari") << -32768.5 << -32768 << false;
    QTest::newRow("-32769") << -32769.0 << -32768 << true;
    // 546 is the last whole number of minutes whose seconds fit: 547 * 60 is 32820.
    QTest::newRow("546 minuti") << 546.0 * 60 << 32760 << false;
    QTest::newRow("1e10") << 1e10 << 32767 << true;
    QTest::newRow("+inf") << inf << 32767 << true;
    QTest::newRow("-inf") << -inf << -32768 << true;
    // NaN has no nearest limit, so it gives 0, still with the flag set.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0 << true;
}

void TestNumeri::intero16()
{
    QFETCH(double, valore);
    QFETCH(int, atteso);
    QFETCH(bool, fuori);
    // The flag starts as the opposite of what is expected, so a call that leaves it unwritten
    // fails in every row.
    bool f = !fuori;
    QCOMPARE(int(::intero16(valore, &f)), atteso);
    QCOMPARE(f, fuori);
    // The flag may be left out, and the value must not depend on it.
    QCOMPARE(int(::intero16(valore)), atteso);
}

// A number that is not negative gets a blank where the minus sign would be. At most 15 significant
// digits are kept, trailing zeros of the fraction are dropped, and so is a zero before the point.
void TestNumeri::numero_in_testo_data()
{
    QTest::addColumn<double>("valore");
    QTest::addColumn<Testo>("atteso");
    QTest::newRow("zero") << 0.0 << Testo(" 0");
    QTest::newRow("zero negativo") << -0.0 << Testo(" 0");
    QTest::newRow("intero") << 512.0 << Testo(" 512");
    QTest::newRow("negativo") << -7.0 << Testo("-7");
    // In doubles this product is slightly below 58; cutting to 15 digits brings back 58. In the
    // same way the next row loses a small excess over 14.
    QTest::newRow("29 su 50") << 29.0 / 50.0 * 100.0 << Testo(" 58");
    QTest::newRow("14 su 100") << 14.0 / 100.0 * 100.0 << Testo(" 14");
    QTest::newRow("2 su 3") << 2.0 / 3.0 * 100.0 << Testo(" 66.6666666666667");
    QTest::newRow("1 su 150") << 1.0 / 150.0 * 100.0 << Testo(" .666666666666667");
    QTest::newRow("un terzo") << 1.0 / 3.0 << Testo(" .333333333333333");
    QTest::newRow("-0.5") << -0.5 << Testo("-.5");
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << Testo(" .3");
    QTest::newRow("decimali") << -1234567.891 << Testo("-1234567.891");
    QTest::newRow("arrotonda a 1") << 0.9999999999999999 << Testo(" 1");
    QTest::newRow("1e20 senza esponente") << 1e20 << Testo(" 100000000000000000000");
    QTest::newRow("1e-7 senza esponente") << 1e-7 << Testo(" .0000001");
    // Past 15 digits the rest become zeros, so the length of the integer part, 18 digits here,
    // stays right.
    QTest::newRow("oltre 15 cifre") << 123456789012345678.0 << Testo(" 123456789012346000");
    QTest::newRow("15 cifre con decimali") << 1234567890.12345678 << Testo(" 1234567890.12346");
    QTest::newRow("minuti") << 3600.0 / 60 << Testo(" 60");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << Testo(" n.d.");
    QTest::newRow("+inf") << inf << Testo(" inf");
    QTest::newRow("-inf") << -inf << Testo("-inf");
}

void TestNumeri::numero_in_testo()
{
    QFETCH(double, valore);
    QFETCH(Testo, atteso);
    QCOMPARE(::numero_in_testo(valore), atteso);
}

void TestNumeri::numero_in_testo_valori_estremi()
{
    QCOMPARE(::numero_in_testo(1e308), " 1" + Testo(308, '0'));
    QCOMPARE(::numero_in_testo(-1e-300), "-." + Testo(299, '0') + "1");
    // The smallest double is about 4.94e-324, so 323 zeros come before the first digit, and 15
    // digits are still written.
    const Testo minimo = ::numero_in_testo(std::numeric_limits<double>::denorm_min());
    QCOMPARE(minimo, " ." + Testo(323, '0') + "494065645841247");
}

void TestNumeri::indipendente_dal_locale()
{
    const QLocale prima;
    // Italian writes the decimal point as a comma, so a conversion that followed the default
    // locale would show up in both directions.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const Testo t = ::numero_in_testo(1234.5);
    const double v = ::valore_numerico("1234.5");
    // The old default is put back before the comparisons: a failed QCOMPARE returns at once and
    // would leave the Italian one to the slots that follow.
    QLocale::setDefault(prima);
    QCOMPARE(t, Testo(" 1234.5"));
    QCOMPARE(bit(v), bit(1234.5));
}

// cifre writes no leading blank, unlike numero_in_testo. togli_blank_finali takes away only
// characters 32 at the end, so it stops at a tab, a CR or a non-breaking space and leaves leading
// blanks alone.
void TestNumeri::cifre_e_blank_finali()
{
    QCOMPARE(::cifre(0), Testo("0"));
    QCOMPARE(::cifre(20), Testo("20"));
    QCOMPARE(::cifre(-3), Testo("-3"));

    QCOMPARE(::togli_blank_finali("abc   "), Testo("abc"));
    QCOMPARE(::togli_blank_finali("  a b "), Testo("  a b"));
    QCOMPARE(::togli_blank_finali("abc\t "), Testo("abc\t"));
    QCOMPARE(::togli_blank_finali("abc\r "), Testo("abc\r"));
    QCOMPARE(::togli_blank_finali("\xA0"), Testo("\xA0"));
    QCOMPARE(::togli_blank_finali("    "), Testo(""));
    QCOMPARE(::togli_blank_finali(""), Testo(""));
}

QTEST_APPLESS_MAIN(TestNumeri)
#include "test_numeri.moc"
