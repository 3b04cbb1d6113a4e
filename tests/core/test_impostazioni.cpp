/*
 * Exercises leggi_impostazioni(), which fills an Impostazioni from an ini-style file and returns
 * false with a message when the content is refused. Most tests pass bytes through scrivi(), which
 * puts them in a temporary file, and then check the result, the fields and the message. A missing
 * file counts as success with default values, while a path that exists but cannot be read is an
 * error. Failed reads must leave defaults in the fields checked here, and messages must not reveal
 * the access code.
 */
#include "core/impostazioni.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestImpostazioni : public QObject
{
    Q_OBJECT

  private slots:
    void file_mancante_da_i_predefiniti();
    void file_valido_data();
    void file_valido();
    void errori_data();
    void errori();
    void percorso_non_leggibile();
    void codice_mai_mostrato_data();
    void codice_mai_mostrato();
    void scala_data();
    void scala();

  private:
    QString scrivi(const QByteArray& contenuto);
    // Shared by all tests and rows of this object; the directory and its content are removed when
    // the object is destroyed.
    QTemporaryDir dir_;
};

// Reuses one file name, so each call replaces the previous content and a path returned earlier now
// leads to the new bytes. The QFile destructor flushes and closes the file before the caller can
// read it. A failed write aborts the whole run, since later checks would be judging the wrong
// content.
QString TestImpostazioni::scrivi(const QByteArray& contenuto)
{
    const QString percorso = dir_.filePath(QStringLiteral("quadrivo.ini"));
    QFile f(percorso);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(contenuto) != contenuto.size())
        qFatal("cannot write the settings fixture");
    return percorso;
}

void TestImpostazioni::file_mancante_da_i_predefiniti()
{
    Impostazioni r;
    r.chiave_iniziale_file = 5; // must be reset
    // Old text is put in first, so the empty check below proves that a successful read clears the
    // message.
    QString errore = QStringLiteral("vecchio");
    QVERIFY(leggi_impostazioni(dir_.filePath(QStringLiteral("manca.ini")), r, errore));
    QVERIFY(errore.isEmpty());
    QCOMPARE(r.codice_client, Testo("qv7k2m9x4p"));
    QCOMPARE(r.chiave_iniziale_testo, 173);
    QCOMPARE(r.chiave_iniziale_file, 91);
}

void TestImpostazioni::file_valido_data()
{
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<Testo>("codice");
    QTest::addColumn<int>("testo");
    QTest::addColumn<int>("file");

    QTest::newRow("tutte le chiavi")
        << QByteArray("codice_client=abc123xyz0\nchiave_iniziale_testo=1\n"
                      "chiave_iniziale_file=255\n")
        << Testo("abc123xyz0") << 1 << 255;
    // Only one key is set here, so the other two fields must show their defaults. The BOM must not
    // hide the comment sign on the first line, and blanks around the key and the value are
    // dropped.
    QTest::newRow("commenti, blank, CR LF, BOM")
        << QByteArray("\xEF\xBB\xBF; impostazioni\r\n# laboratorio 2\r\n\r\n"
                      "  chiave_iniziale_testo = 42  \r\n")
        << Testo("qv7k2m9x4p") << 42 << 91;
    // The value decides, not the number of digits: a long run of zeros before 7 is still 7.
    QTest::newRow("zeri iniziali")
        << QByteArray("chiave_iniziale_file=0000000000000000000000000000007") << Testo("qv7k2m9x4p")
        << 173 << 7;
    QTest::newRow("vuoto") << QByteArray() << Testo("qv7k2m9x4p") << 173 << 91;
    // A section header alone is accepted. It becomes an error only when a known key follows it, as
    // in the "chiave in una sezione" row of errori_data().
    QTest::newRow("sezione vuota in fondo")
        << QByteArray("chiave_iniziale_file=7\n[altro]\n") << Testo("qv7k2m9x4p") << 173 << 7;
}

void TestImpostazioni::file_valido()
{
    QFETCH(QByteArray, contenuto);
    QFETCH(Testo, codice);
    QFETCH(int, testo);
    QFETCH(int, file);
    Impostazioni r;
    QString errore;
    QVERIFY2(leggi_impostazioni(scrivi(contenuto), r, errore), qPrintable(errore));
    QCOMPARE(r.codice_client, codice);
    QCOMPARE(r.chiave_iniziale_testo, testo);
    QCOMPARE(r.chiave_iniziale_file, file);
}

void TestImpostazioni::errori_data()
{
    // The message must name the file and the line, and say what is wrong and what is allowed.
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<QStringList>("frammenti");

    // These two phrases are shared by several rows, so rewording the message in the reader means
    // changing them here too.
    const QString intero = QStringLiteral("deve essere un numero intero da 1 a 255");
    const QString codice = QStringLiteral("esattamente 10 caratteri, solo lettere minuscole a-z e "
                                          "cifre 0-9");
    QTest::newRow("chiave testo 0")
        << QByteArray("chiave_iniziale_testo=0\n")
        << QStringList{"riga 1: la chiave 'chiave_iniziale_testo' " + intero + " (trovato: '0')"};
    QTest::newRow("chiave testo 256")
        << QByteArray("\nchiave_iniziale_testo=256\n")
        << QStringList{"riga 2", "'chiave_iniziale_testo'", "(trovato: '256')"};
    QTest::newRow("chiave file con lettere")
        << QByteArray("chiave_iniziale_file=12a") << QStringList{"'chiave_iniziale_file'", intero};
    QTest::newRow("chiave file vuota")
        << QByteArray("chiave_iniziale_file=") << QStringList{"'chiave_iniziale_file'", intero};
    QTest::newRow("chiave con segno")
        << QByteArray("chiave_iniziale_file=+5") << QStringList{"'chiave_iniziale_file'", intero};
    QTest::newRow("chiave con decimali")
        << QByteArray("chiave_iniziale_file=5.0") << QStringList{intero};
    QTest::newRow("chiave negativa")
        << QByteArray("chiave_iniziale_testo=-3") << QStringList{intero};
    // Too large for a 64-bit integer; it must be refused as out of range, not wrapped into some
    // accepted value.
    QTest::newRow("chiave lunghissima")
        << QByteArray("chiave_iniziale_testo=99999999999999999999999999999") << QStringList{intero};
    QTest::newRow("codice corto") << QByteArray("codice_client=abc")
                                  << QStringList{"'codice_client'", codice, "trovati 3 caratteri"};
    // Ten characters long, so the length is right and only the character set can cause the
    // refusal.
    QTest::newRow("codice maiuscolo")
        << QByteArray("codice_client=ABCDEFGHIJ")
        << QStringList{"'codice_client'", codice, "caratteri non ammessi"};
    // The inner blank brings the length to exactly ten, so counting characters alone would let
    // this through.
    QTest::newRow("codice con blank interno")
        << QByteArray("codice_client=abcde fghi") << QStringList{"'codice_client'"};
    QTest::newRow("chiave in una sezione")
        << QByteArray("[generale]\nchiave_iniziale_file=5\n")
        << QStringList{"riga 2", "'chiave_iniziale_file'", "sezione [generale]"};
    QTest::newRow("chiave sconosciuta")
        << QByteArray("colore=blu\n")
        << QStringList{"chiave sconosciuta 'colore'",
                       "codice_client, chiave_iniziale_testo, chiave_iniziale_file"};
    QTest::newRow("maiuscole nella chiave")
        << QByteArray("Chiave_iniziale_testo=5") << QStringList{"sconosciuta"};
    QTest::newRow("riga senza =") << QByteArray("chiave_iniziale_testo 5")
                                  << QStringList{"riga 1", "chiave=valore"};
    QTest::newRow("chiave ripetuta")
        << QByteArray("chiave_iniziale_file=5\nchiave_iniziale_file=6\n")
        << QStringList{"riga 2", "'chiave_iniziale_file'", "più di una volta"};
    QTest::newRow("sezione non chiusa") << QByteArray("[generale\n") << QStringList{"sezione"};
}

void TestImpostazioni::errori()
{
    QFETCH(QByteArray, contenuto);
    QFETCH(QStringList, frammenti);
    const QString percorso = scrivi(contenuto);
    Impostazioni r;
    // 9 is valid but is not the default, so finding 173 at the end shows that the field was reset
    // and not just left alone.
    r.chiave_iniziale_testo = 9;
    QString errore;
    QVERIFY(!leggi_impostazioni(percorso, r, errore));
    QVERIFY2(errore.startsWith(percorso), qPrintable(errore));
    // Each fragment must appear somewhere in the message; order and surrounding text are left
    // free.
    for (const QString& f : frammenti)
        QVERIFY2(errore.contains(f), qPrintable(errore + " // manca: " + f));
    // Nothing half-read is handed back.
    QCOMPARE(r.chiave_iniziale_testo, 173);
}

void TestImpostazioni::percorso_non_leggibile()
{
    // Root reads past permission bits, so a directory stands in for an unreadable file.
    Impostazioni r;
    QString errore;
    // Unlike the missing file, which gives defaults and true, this path exists and must fail with
    // a message that starts with it.
    QVERIFY(!leggi_impostazioni(dir_.path(), r, errore));
    QVERIFY2(errore.startsWith(dir_.path()), qPrintable(errore));

    // The access code is never echoed back in a message shown at a student's desk.
    QVERIFY(!leggi_impostazioni(scrivi("codice_client=SEGRETO123"), r, errore));
    // The value has the right length but uses capitals, so it is refused. Searching for its
    // letters alone also catches a message that quotes only part of it.
    QVERIFY2(!errore.contains(QStringLiteral("SEGRETO")), qPrintable(errore));
}

// Each row puts a code-like text where an error message might quote it: as a key, a section name,
// a number or a whole line. Every row must be refused.
void TestImpostazioni::codice_mai_mostrato_data()
{
    QTest::addColumn<QByteArray>("contenuto");
    QTest::newRow("senza =") << QByteArray("codice_client qv7k2m9x4p\n");
    QTest::newRow("due punti") << QByteArray("codice_client: qv7k2m9x4p\n");
    QTest::newRow("solo il valore") << QByteArray("qv7k2m9x4p\n");
    // Other messages do quote an unknown key, as with 'colore' in errori_data(), so a key that
    // looks like a code needs different treatment.
    QTest::newRow("valore come chiave") << QByteArray("qv7k2m9x4p=1\n");
    QTest::newRow("chiave e valore come chiave") << QByteArray("codice_client qv7k2m9x4p=\n");
    // Ten lowercase letters already satisfy the code format, so a check that looks for digits
    // would miss this one.
    QTest::newRow("solo lettere come chiave") << QByteArray("abcdefghij=\n");
    QTest::newRow("sezione non chiusa") << QByteArray("[codice_client=qv7k2m9x4p\n");
    QTest::newRow("sezione col codice") << QByteArray("[qv7k2m9x4p]\ncodice_client=qv7k2m9x4p\n");
    // Number errors normally echo the value, as in "(trovato: '256')"; here that echo would reveal
    // the code.
    QTest::newRow("nella chiave sbagliata") << QByteArray("chiave_iniziale_testo=qv7k2m9x4p\n");
    QTest::newRow("nella scala") << QByteArray("scala=qv7k2m9x4p\n");
    QTest::newRow("doppio uguale") << QByteArray("codice_client==qv7k2m9x4p\n");
    // Quotes are not stripped: they count as part of the value and make it invalid.
    QTest::newRow("tra virgolette") << QByteArray("codice_client=\"qv7k2m9x4p\"\n");
    QTest::newRow("ripetuto")
        << QByteArray("codice_client=qv7k2m9x4p\ncodice_client=qv7k2m9x4p\n");
}

// Must hold: whatever the line looks like, no message quotes the access code (nor this
// letters-only one); the line is still named.
void TestImpostazioni::codice_mai_mostrato()
{
    QFETCH(QByteArray, contenuto);
    Impostazioni r;
    QString errore;
    QVERIFY(!leggi_impostazioni(scrivi(contenuto), r, errore));
    QVERIFY2(errore.contains(QStringLiteral(", riga ")), qPrintable(errore));
    // Both texts are searched for in every row, whichever one the row contains.
    for (const char* codice : {"qv7k2m9x4p", "abcdefghij"})
        QVERIFY2(!errore.contains(QLatin1String(codice)), qPrintable(errore));
}

void TestImpostazioni::scala_data()
{
    // Optional, 1 to 3 with "." for decimals; anything else stops the start with the message.
    QTest::addColumn<QByteArray>("contenuto");
    QTest::addColumn<bool>("valida");
    // Read only when valida is true; the 0.0 in the refused rows is a filler.
    QTest::addColumn<double>("valore");

    QTest::newRow("assente") << QByteArray("chiave_iniziale_file=7\n") << true << 1.0;
    QTest::newRow("1") << QByteArray("scala=1") << true << 1.0;
    QTest::newRow("1.5 con blank e CR LF") << QByteArray(" scala = 1.5 \r\n") << true << 1.5;
    QTest::newRow("2.25") << QByteArray("scala=2.25\n") << true << 2.25;
    QTest::newRow("3.0") << QByteArray("scala=3.0") << true << 3.0;
    // This row and the next fall just outside the two ends: 0.5 is below 1 and 3.01 is above 3.
    QTest::newRow("0.5") << QByteArray("scala=0.5") << false << 0.0;
    QTest::newRow("3.01") << QByteArray("scala=3.01") << false << 0.0;
    QTest::newRow("virgola") << QByteArray("scala=1,5") << false << 0.0;
    QTest::newRow("vuota") << QByteArray("scala=") << false << 0.0;
    // From here to the exponent row the texts are numbers to many parsers, yet must be refused: a
    // point needs a digit after it, and signs and exponents are not accepted.
    QTest::newRow("punto solo") << QByteArray("scala=2.") << false << 0.0;
    QTest::newRow("segno") << QByteArray("scala=+2") << false << 0.0;
    QTest::newRow("esponente") << QByteArray("scala=2e0") << false << 0.0;
    QTest::newRow("parola") << QByteArray("scala=doppia") << false << 0.0;
    // Repeating a key is an error even when both values are equal.
    QTest::newRow("ripetuta") << QByteArray("scala=2\nscala=2\n") << false << 0.0;
}

void TestImpostazioni::scala()
{
    QFETCH(QByteArray, contenuto);
    QFETCH(bool, valida);
    QFETCH(double, valore);
    const QString percorso = scrivi(contenuto);
    Impostazioni r;
    QString errore;
    // Comparing with valida covers both outcomes; the accepted rows then check the value and
    // leave, and the rest applies to refused rows.
    QCOMPARE(leggi_impostazioni(percorso, r, errore), valida);
    if (valida) {
        QCOMPARE(r.scala, valore);
        return;
    }
    QVERIFY2(errore.startsWith(percorso) && errore.contains(QLatin1String("'scala'")),
             qPrintable(errore));
    // After a refusal the field holds the default 1.0, not the number that was read: "3.01" must
    // not leave 3.01 behind.
    QCOMPARE(r.scala, 1.0);
}

// Runs the tests without creating an application object, so the reader has to work without one.
QTEST_APPLESS_MAIN(TestImpostazioni)
#include "test_impostazioni.moc"
