/*
 * Checks the functions that cut a text into fields ended by LF, tell blank lines apart and find
 * the media and time markers in a line. Qt Test runs each slot once per row of the _data slot with
 * the same name, and QFETCH picks up the columns by name. The splitter is the one with state: its
 * cursor counts characters from 1, moves on with each read and becomes -1 when no further LF is
 * found.
 */
#include "core/lettore.h"

#include <QTest>

using Campi = QList<Testo>;
using Posizioni = QList<qint32>;

// Several slots bear the name of the function they test, so their bodies call it with a leading
// ::. Without it the name would find the slot itself.
class TestLettore : public QObject
{
    Q_OBJECT

  private slots:
    void spezza_str_data();
    void spezza_str();
    void fine_non_si_cerca_piu();
    void riga_vuota_data();
    void riga_vuota();
    void marcatore_media_data();
    void marcatore_media();
    void marcatore_tempo_data();
    void marcatore_tempo();
};

void TestLettore::spezza_str_data()
{
    // Each read passes a copy of the cursor as i and the cursor itself, as the callers do; the
    // rows list the field returned and the cursor left by each read.
    QTest::addColumn<Testo>("dati");
    QTest::addColumn<Campi>("campi");
    QTest::addColumn<Posizioni>("cursori");

    // The LFs are characters 2 and 4, so the cursor goes from 1 to 3 and then to 5. The search
    // from 5 finds no LF and gives -1, and a read that starts from -1 stays there.
    QTest::newRow("due campi di un carattere")
        << Testo("a\nb\n") << Campi{"a", "b", "", ""} << Posizioni{3, 5, -1, -1};
    // Only an LF ends a field: the "b" after the last one is not returned, and that read already
    // gives the empty field and -1.
    QTest::newRow("senza LF finale") << Testo("a\nb") << Campi{"a", "", ""} << Posizioni{3, -1, -1};
    QTest::newRow("LF consecutivi")
        << Testo("\n\nx\n") << Campi{"", "", "x", ""} << Posizioni{2, 3, 5, -1};
    QTest::newRow("CR LF") << Testo("abc\r\n") << Campi{"abc\r", ""} << Posizioni{6, -1};
    QTest::newRow("vuoto") << Testo() << Campi{"", ""} << Posizioni{-1, -1};
    QTest::newRow("nessun LF") << Testo("abc") << Campi{""} << Posizioni{-1};
    // The length is given because a literal taken as a C string would end at the zero byte.
    QTest::newRow("codici 0 e 255")
        << Testo("\0\xFF\n", 3) << Campi{Testo("\0\xFF", 2), ""} << Posizioni{4, -1};
}

void TestLettore::spezza_str()
{
    QFETCH(Testo, dati);
    QFETCH(Campi, campi);
    QFETCH(Posizioni, cursori);

    qint32 cursore = 1;
    qint32 i = cursore;
    // Both lists are walked with one index, so a row needs a cursor for each field.
    for (qsizetype n = 0; n < campi.size(); ++n) {
        const qint32 i_prima = i;
        QCOMPARE(::spezza_str(dati, i, cursore), campi[n]);
        QCOMPARE(cursore, cursori[n]);
        // Past a field both stand on the next one; at the end i is left alone.
        QCOMPARE(i, cursore == -1 ? i_prima : cursore);
    }
}

void TestLettore::fine_non_si_cerca_piu()
{
    // On entry -1 means the text is finished. i still points at "b", which has an LF after it, so
    // a search from i would wrongly return a field.
    const Testo dati("a\nb\n");
    qint32 i = 3;
    qint32 posizione = -1;
    QCOMPARE(::spezza_str(dati, i, posizione), Testo());
    QCOMPARE(posizione, -1);
    QCOMPARE(i, 3);

    // A search that starts past the last character finds nothing.
    posizione = 10;
    i = 10;
    QCOMPARE(::spezza_str(dati, i, posizione), Testo());
    QCOMPARE(posizione, -1);
}

// Only character 32 counts as blank, and a line with no characters is blank too. A CR, a tab, a
// non-breaking space or a zero byte makes the line non-blank wherever it stands.
void TestLettore::riga_vuota_data()
{
    QTest::addColumn<Testo>("riga");
    QTest::addColumn<bool>("vuota");
    QTest::newRow("vuota") << Testo() << true;
    QTest::newRow("tre blank") << Testo("   ") << true;
    QTest::newRow("80 blank") << Testo(80, ' ') << true;
    QTest::newRow("lettera tra blank") << Testo(" a ") << false;
    QTest::newRow("CR e 79 blank") << "\r" + Testo(79, ' ') << false;
    QTest::newRow("blank e CR alla fine") << Testo(79, ' ') + "\r" << false;
    QTest::newRow("tab") << Testo("\t") << false;
    QTest::newRow("spazio non separabile") << Testo("\xA0") << false;
    QTest::newRow("codice 0") << Testo(80, '\0') << false;
}

void TestLettore::riga_vuota()
{
    QFETCH(Testo, riga);
    QFETCH(bool, vuota);
    QCOMPARE(::riga_vuota(riga), vuota);
}

void TestLettore::marcatore_media_data()
{
    QTest::addColumn<Testo>("riga");
    QTest::addColumn<bool>("presente");
    QTest::addColumn<Testo>("tipo");
    QTest::addColumn<Testo>("nome");

    // "123456789" fills characters 1 to 9: the next character is the 10th.
    QTest::newRow("immagine al carattere 10")
        << Testo("123456789[I_foto.jpg]") << true << Testo("imma") << Testo("foto.jpg");
    QTest::newRow("al carattere 9 non vale")
        << Testo("12345678[I_foto.jpg]") << false << Testo() << Testo();
    // The first "[" is character 9 and is passed over; the second is character 15 and is taken.
    QTest::newRow("il primo dal 10 in poi")
        << Testo("12345678[I_x] [L_sito]") << true << Testo("link") << Testo("sito");
    QTest::newRow("altro senza ]")
        << Testo("Domanda 1 [A-doc.pdf") << true << Testo("altr") << Testo("doc.pdf");
    // The character after the letter is skipped whatever it is, so this "]" is the separator and
    // the name ends at the next one.
    QTest::newRow("separatore qualsiasi")
        << Testo("123456789[I]x]") << true << Testo("imma") << Testo("x");
    QTest::newRow("nome fino alla prima ]")
        << Testo("123456789[L_a]b]") << true << Testo("link") << Testo("a");
    // An unknown letter, or a known one in lower case, still counts as a marker: the type becomes
    // "erro" and the name is read as usual.
    QTest::newRow("lettera minuscola")
        << Testo("123456789[i_foto.jpg]") << true << Testo("erro") << Testo("foto.jpg");
    QTest::newRow("lettera sconosciuta")
        << Testo("123456789[X_y]") << true << Testo("erro") << Testo("y");
    QTest::newRow("[ alla fine") << Testo("123456789[") << true << Testo("erro") << Testo();
    QTest::newRow("solo la lettera") << Testo("123456789[L") << true << Testo("link") << Testo();
    QTest::newRow("nome di 90 caratteri")
        << "123456789[I_" + Testo(90, 'n') << true << Testo("imma") << Testo(90, 'n');
    QTest::newRow("riga corta") << Testo("[I_x]") << false << Testo() << Testo();
    QTest::newRow("nessun marcatore") << Testo(40, 'x') << false << Testo() << Testo();
}

void TestLettore::marcatore_media()
{
    QFETCH(Testo, riga);
    QFETCH(bool, presente);
    QFETCH(Testo, tipo);
    QFETCH(Testo, nome);
    const MarcatoreMedia m = ::marcatore_media(riga);
    QCOMPARE(m.presente, presente);
    QCOMPARE(m.tipo, tipo);
    QCOMPARE(m.nome, nome);
}

void TestLettore::marcatore_tempo_data()
{
    QTest::addColumn<Testo>("riga");
    QTest::addColumn<bool>("presente");
    QTest::addColumn<Testo>("testo");
    QTest::newRow("al carattere 10") << Testo("123456789(tempo=45)") << true << Testo("45");
    QTest::newRow("al carattere 9 non vale") << Testo("12345678(tempo=45)") << false << Testo();
    // The first marker fills characters 9 to 17, so the search from 10 meets the one that starts
    // at 18.
    QTest::newRow("il primo dal 10 in poi")
        << Testo("12345678(tempo=3)(tempo=9)") << true << Testo("9");
    // The text comes back as written, blank included, up to the end of the line when ")" is
    // absent. Turning it into a number is left to the caller.
    QTest::newRow("senza )") << Testo("123456789(tempo=1 30") << true << Testo("1 30");
    // A marker with nothing in it is present with an empty text, which differs from no marker at
    // all.
    QTest::newRow("vuoto") << Testo("123456789(tempo=)") << true << Testo();
    QTest::newRow("alla fine") << Testo("123456789(tempo=") << true << Testo();
    QTest::newRow("negativo") << Testo("Domanda 1 (tempo=-5) [L_x]") << true << Testo("-5");
    QTest::newRow("maiuscole") << Testo("123456789(TEMPO=5)") << false << Testo();
    QTest::newRow("riga corta") << Testo("(tempo=5)") << false << Testo();
}

void TestLettore::marcatore_tempo()
{
    QFETCH(Testo, riga);
    QFETCH(bool, presente);
    QFETCH(Testo, testo);
    const std::optional<Testo> t = ::marcatore_tempo(riga);
    QCOMPARE(t.has_value(), presente);
    // Reading an empty optional is undefined, so the text is compared only in rows that expect
    // one.
    if (presente) QCOMPARE(*t, testo);
}

QTEST_APPLESS_MAIN(TestLettore)
#include "test_lettore.moc"
