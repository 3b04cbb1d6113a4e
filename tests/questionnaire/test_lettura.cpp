// The questionnaire store and its reading: the preset of the choices, the field reader, the
// header, and whole questionnaires read into a test model, with what the reading leaves for the
// window to show (the clock panel, a time limit started again, the question box).

#include "core/impostazioni.h"
#include "core/lettore.h"
#include "core/protocollo.h"
#include "model/prova.h"
#include "scramble/cripto.h"

#include <QTest>

namespace {

using Campi = QList<Testo>;

// Gives the exact content of a fixed-width field: longer text is cut to n, shorter text is filled
// with blanks on the right. With n = 12, "abc" gets nine blanks and "0123456789abcdef" becomes
// "0123456789ab"; qMax keeps the count of blanks from going negative in the second case.
Testo campo(const Testo& t, int n = 80)
{
    return t.left(n) + Testo(qMax(0, n - int(t.size())), ' ');
}

// A question record of 13 fields, each ended by `fine_riga`.
struct Record
{
    Testo testa = "domanda n";
    Campi righe = {"Quanto fa 2+2?"};
    Campi risposte = {"3", "4", "5"};
    Testo corretta = "2";

    // Writes 13 fields whatever the lists hold: head, five lines, one line the reader skips, five
    // answers, and the number of the right answer. Missing entries become empty fields, so a short
    // list never shifts the fields after it; entries past the fifth are left out.
    Testo testo(const Testo& fine_riga = "\n") const
    {
        Testo r = testa + fine_riga;
        for (int j = 0; j < 5; ++j)
            r += (j < righe.size() ? righe[j] : Testo()) + fine_riga;
        r += "riga saltata" + fine_riga;
        for (int j = 0; j < 5; ++j)
            r += (j < risposte.size() ? risposte[j] : Testo()) + fine_riga;
        return r + corretta + fine_riga;
    }
};

// Six header lines: start, delivery and correction passwords, port, a line that is skipped, and
// the size. The size need not match the text, because the reading through `leggi` does not compare
// the two.
Testo testata_di_prova()
{
    return "avvio\nconsegna\ncorrezione\n100\nscarto\n12345\n";
}

// A questionnaire of n records, the k-th with "Domanda k" as its first line.
Testo questionario(int n, bool lf_finale = true)
{
    Testo t = testata_di_prova();
    for (int k = 1; k <= n; ++k) {
        Record r;
        r.righe = {"Domanda " + Testo::number(k)};
        t += r.testo();
    }
    // Takes away only the last LF, so the number of the right answer in the last record is left
    // without its line end.
    if (!lf_finale) t.chop(1);
    return t;
}

// A questionnaire read as the download and the start password do: the header from the first
// character, then the questions.
struct Lettura
{
    Prova prova;
    LetturaQuiz esito;
    // Positions in the text count from 1, and -1 means that the text has run out.
    qint32 cursore = 1;
};

// The order matters: carica_testata moves the cursor past the sixth header line, and carica_quiz
// goes on from there. If the header is incomplete the cursor is already -1 when the questions are
// read.
Lettura leggi(const Testo& testo)
{
    Lettura l;
    carica_testata(l.prova.testata, testo, l.cursore);
    l.esito = carica_quiz(l.prova, testo, l.cursore);
    return l;
}

// True for a slot written by a pass that found no more text: full-width blanks in all the lines,
// the answers and the media name, and 0 as the right answer. The media type is left out, since a
// pass without a marker does not write it.
bool slot_vuoto(const Domanda& d)
{
    for (int j = 1; j <= 5; ++j) {
        if (d.testo(j).get() != Testo(80, ' ') || d.risposta(j).get() != Testo(80, ' '))
            return false;
    }
    return d.media.get() == Testo(80, ' ') && d.corretta == 0;
}

Testo righe_vuote()
{
    Testo t;
    for (int j = 0; j < 5; ++j)
        t += Testo(80, ' ') + CRLF;
    return t;
}

} // namespace

class TestLettura : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls the slot with the same name plus _data first, then runs the test once for each
    // row it added. This slot and riga_vuota share their names with the functions they test, so
    // their bodies need `::` to reach those functions.
    void azzera_scelte();
    void testata_prima_della_lettura();
    void lettore_di_campi_data();
    void lettore_di_campi();
    void testata_data();
    void testata();
    void riga_vuota_data();
    void riga_vuota();

    void record_e_passo_finale();
    void fine_del_testo_data();
    void fine_del_testo();
    void campi_del_record();
    void risposte_e_corretta_data();
    void risposte_e_corretta();
    void tempo_data();
    void tempo();
    void tempo_solo_nel_primo_record();
    void media_data();
    void media();
    void capienza_data();
    void capienza();
    void questionario_cifrato();
    void esame_di_quanto_arrivato_data();
    void esame_di_quanto_arrivato();
};

void TestLettura::azzera_scelte()
{
    Prova p;
    p.quiz(7).corretta = 3;
    p.quiz(7).testo(2) = Testo("x");
    // Taken before the call, so that each slot can be compared with its former content and not
    // only with the defaults.
    const auto prima = p.quiz;
    ::azzera_scelte(p);
    for (int i = 1; i <= capacita_quiz; ++i) {
        QCOMPARE(p.quiz(i).scelta, qint16(1));
        // The expected slot is the old one with the choice set to 1. Slot 7, which has a right
        // answer and a line of text, shows that the rest of a question survives the call.
        Domanda atteso = prima(i);
        atteso.scelta = 1;
        QVERIFY2(p.quiz(i) == atteso, qPrintable(QString::number(i)));
    }
    QVERIFY(p.estratti == decltype(p.estratti){});
    QVERIFY(p.errati == decltype(p.errati){});
}

void TestLettura::testata_prima_della_lettura()
{
    // The test as the window starts it, before anything is read.
    const Prova p{};
    const Testata& t = p.testata;
    // Before any reading the fields hold NUL characters, not blanks. An empty field that has been
    // read holds blanks, so the two states can be told apart.
    QCOMPARE(t.pwd_partenza.get(), Testo(12, '\0'));
    QCOMPARE(t.pwd_consegna.get(), Testo(12, '\0'));
    QCOMPARE(t.pwd_correzione.get(), Testo(12, '\0'));
    QCOMPARE(t.porta.get(), Testo(7, '\0'));
    QCOMPARE(t.dimensione.get(), Testo(7, '\0'));
    QCOMPARE(p.quiz(1).tipo_media.get(), Testo(4, '\0'));
}

void TestLettura::lettore_di_campi_data()
{
    QTest::addColumn<Testo>("dati");
    QTest::addColumn<Campi>("campi");
    QTest::addColumn<QList<qint32>>("cursori");

    // After a field the cursor stands on the character following its LF. Here "a" is at 1 and its
    // LF at 2, giving 3; "b" ends with the LF at 4, giving 5; the third call finds nothing and
    // gives an empty field and -1.
    QTest::newRow("due campi di un carattere")
        << Testo("a\nb\n") << Campi{"a", "b", ""} << QList<qint32>{3, 5, -1};
    // Text without a closing LF is not returned: the "b" is dropped, the field is empty and the
    // cursor becomes -1.
    QTest::newRow("senza LF finale") << Testo("a\nb") << Campi{"a", ""} << QList<qint32>{3, -1};
    // The second LF, at 3, closes an empty field and the cursor moves to 4. An empty field is
    // therefore told from the end of the text only by the cursor.
    QTest::newRow("due LF di seguito")
        << Testo("a\n\nb\n") << Campi{"a", "", "b"} << QList<qint32>{3, 4, 6};
    QTest::newRow("CR resta nel campo")
        << Testo("abc\r\n") << Campi{"abc\r", ""} << QList<qint32>{6, -1};
    // Two calls, to check that asking again after the end gives the same answer.
    QTest::newRow("testo vuoto") << Testo() << Campi{"", ""} << QList<qint32>{-1, -1};
    // The length is given because the text starts with a NUL, which would otherwise end the
    // literal at once.
    QTest::newRow("ogni byte passa")
        << Testo("\0\xff\r\x80\n", 5) << Campi{Testo("\0\xff\r\x80", 4)} << QList<qint32>{6};
}

void TestLettura::lettore_di_campi()
{
    QFETCH(Testo, dati);
    QFETCH(Campi, campi);
    QFETCH(QList<qint32>, cursori);

    qint32 cursore = 1; // where the download starts reading
    qint32 i = cursore;
    for (int k = 0; k < campi.size(); ++k) {
        // The loop never moves `i` itself: spezza_str advances it together with the cursor, and
        // the next call starts there.
        QCOMPARE(spezza_str(dati, i, cursore), campi[k]);
        QCOMPARE(cursore, cursori[k]);
        if (cursore != -1) QCOMPARE(i, cursore);
    }
}

void TestLettura::testata_data()
{
    QTest::addColumn<Testo>("dati");
    QTest::addColumn<Campi>("attesi"); // partenza, consegna, correzione, porta, dimensione
    QTest::addColumn<qint32>("cursore");

    // The cursor ends on the "r" of "resto": the six lines take 4 + 3 + 2 + 4 + 2 + 5 = 20
    // characters, so the next one is the 21st. The fifth line, "x", is passed over and has no
    // expected value.
    QTest::newRow("campi corti") << Testo("abc\nde\nf\n100\nx\n1234\nresto")
                                 << Campi{"abc", "de", "f", "100", "1234"} << qint32(21);
    // Cutting affects only what is stored. The cursor still passes the whole line: 17 + 1 + 1 + 9
    // + 1 + 10 = 39 characters, hence 40.
    QTest::newRow("campo lungo tagliato")
        << Testo("0123456789abcdef\n\n\n12345678\n\n123456789\n")
        << Campi{"0123456789ab", "", "", "1234567", "1234567"} << qint32(40);
    // The CR is part of the field and takes up a place in it. A password of 12 characters fills
    // its field, so there the CR is cut off, while the shorter ones keep it.
    QTest::newRow("righe con CR LF")
        << Testo("pwd\r\n0123456789ab\r\nc\r\n100\r\nx\r\n2000\r\n")
        << Campi{"pwd\r", "0123456789ab", "c\r", "100\r", "2000\r"} << qint32(37);
    QTest::newRow("testo vuoto") << Testo() << Campi{"", "", "", "", ""} << qint32(-1);
    QTest::newRow("senza LF") << Testo("solo una riga") << Campi{"", "", "", "", ""} << qint32(-1);
    // The lines that were complete are kept, the others become blanks, and the cursor reports that
    // the header did not finish.
    QTest::newRow("finisce dentro")
        << Testo("a\nb\nc\n") << Campi{"a", "b", "c", "", ""} << qint32(-1);
}

void TestLettura::testata()
{
    QFETCH(Testo, dati);
    QFETCH(Campi, attesi);
    QFETCH(qint32, cursore);

    Testata t;
    qint32 letto = 1;
    carica_testata(t, dati, letto);
    // Fields missing from the text are expected as blanks too, so carica_testata must write all
    // five even when the text runs out.
    QCOMPARE(t.pwd_partenza.get(), campo(attesi[0], 12));
    QCOMPARE(t.pwd_consegna.get(), campo(attesi[1], 12));
    QCOMPARE(t.pwd_correzione.get(), campo(attesi[2], 12));
    QCOMPARE(t.porta.get(), campo(attesi[3], 7));
    QCOMPARE(t.dimensione.get(), campo(attesi[4], 7));
    QCOMPARE(letto, cursore);
}

void TestLettura::riga_vuota_data()
{
    QTest::addColumn<Testo>("riga");
    QTest::addColumn<bool>("vuota");
    QTest::newRow("vuota") << Testo() << true;
    QTest::newRow("tre blank") << Testo("   ") << true;
    QTest::newRow("80 blank") << Testo(80, ' ') << true;
    QTest::newRow("lettera fra blank") << Testo(" a ") << false;
    // What an empty line of a CR LF text looks like once stored at 80 characters. It does not
    // count as empty, since only the blank does; tab, NUL and the non-breaking space are refused
    // in the same way.
    QTest::newRow("CR e 79 blank") << Testo("\r") + Testo(79, ' ') << false;
    QTest::newRow("tab") << Testo("\t") << false;
    QTest::newRow("spazio non separabile") << Testo("\xA0") << false;
    QTest::newRow("codice 0") << Testo(1, '\0') << false;
    // A length that does not fit in a signed 16-bit number must still be examined to the end.
    QTest::newRow("oltre 32767 blank") << Testo(40000, ' ') << true;
}

void TestLettura::riga_vuota()
{
    QFETCH(Testo, riga);
    QFETCH(bool, vuota);
    // Kept to check that the examination leaves the line as it was.
    const Testo copia = riga;
    QCOMPARE(::riga_vuota(riga), vuota);
    QCOMPARE(riga, copia);
}

void TestLettura::record_e_passo_finale()
{
    const Lettura l = leggi(questionario(3));
    const Prova& p = l.prova;

    QCOMPARE(p.numero_quiz, qint16(3));
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(p.quiz(k).testo(1).get(), campo("Domanda " + Testo::number(k)));
    // The pass at the end of the text stores blanks in the slot after the last question.
    QVERIFY(slot_vuoto(p.quiz(4)));
    // The empty pass finds no answers, and the next check shows that it writes one slot only: slot
    // 5 still has its defaults.
    QCOMPARE(p.quiz(4).nrisp, qint16(0));
    QVERIFY(p.quiz(5) == Domanda{});
    QCOMPARE(l.cursore, -1);
    // No time marker: 3600 seconds, and the clock keeps the start the download gave it.
    QCOMPARE(p.durata, qint16(3600));
    QVERIFY(!l.esito.tempo_marcato);
    // The clock panel shows.
    QVERIFY(l.esito.prima_domanda);
    // The boxes keep what the last pass left: its blank lines, and an emptied answers box.
    QVERIFY(l.esito.letto);
    // The lines shown are those of the final empty pass, not those of question 1, so they cannot
    // serve as the text of the first question.
    QCOMPARE(l.esito.righe_mostrate, righe_vuote());
}

void TestLettura::fine_del_testo_data()
{
    QTest::addColumn<Testo>("dati");
    QTest::addColumn<int>("numero_quiz");
    QTest::addColumn<int>("durata");
    QTest::addColumn<bool>("pannello");

    // The pass that meets the end of the text is not counted. With the last LF, three records make
    // four passes and a count of 3; without it the third pass already meets the end, and the count
    // is 2.
    QTest::newRow("senza LF finale") << questionario(3, false) << 2 << 3600 << true;
    QTest::newRow("finisce dentro un record") << questionario(2) + "testa\nriga\n"
                                              << 2 << 3600 << true;
    // The first pass already meets the end, so the count is 0, but the reading did begin: the time
    // limit is set and the clock panel shows.
    QTest::newRow("solo la testata") << testata_di_prova() << 0 << 3600 << true;
    // With the cursor at -1 after the header no pass is made: the count is -1, the time limit
    // stays 0 and the panel is not asked for. This differs from a complete header with no
    // questions, which gives 0.
    QTest::newRow("finisce nella testata") << Testo("a\nb\n") << -1 << 0 << false;
    QTest::newRow("testo vuoto") << Testo() << -1 << 0 << false;
}

void TestLettura::fine_del_testo()
{
    QFETCH(Testo, dati);
    QFETCH(int, numero_quiz);
    QFETCH(int, durata);
    QFETCH(bool, pannello);

    const Lettura l = leggi(dati);
    QCOMPARE(int(l.prova.numero_quiz), numero_quiz);
    QCOMPARE(int(l.prova.durata), durata);
    QCOMPARE(l.esito.prima_domanda, pannello);
    QCOMPARE(l.cursore, -1);
}

void TestLettura::campi_del_record()
{
    Record r;
    r.testa = "testa senza marcatori";
    r.righe = {"uno", "", "tre", Testo(90, 'x'), "cinque"};
    r.risposte = {"Roma", "Milano", "Napoli", "Torino", "Bari"};
    r.corretta = "4";
    const Lettura l = leggi(testata_di_prova() + r.testo("\r\n"));
    // The text ends with an LF: one record, then the empty pass that the count drops.
    QCOMPARE(l.prova.numero_quiz, qint16(1));
    const Domanda& d = l.prova.quiz(1);
    QCOMPARE(d.testo(1).get(), campo("uno\r"));
    QCOMPARE(d.testo(2).get(), campo("\r"));
    // The line has 90 characters and a CR: the cut at 80 removes the CR along with the excess.
    QCOMPARE(d.testo(4).get(), Testo(80, 'x'));
    QCOMPARE(d.risposta(5).get(), campo("Bari\r"));
    QCOMPARE(d.nrisp, qint16(5));
    QCOMPARE(d.corretta, qint16(4));
    QCOMPARE(d.media.get(), Testo(80, ' '));
    // tipo_media is never stored without a marker.
    QCOMPARE(d.tipo_media.get(), Testo(4, '\0'));
    // Reading does not preset the choice: it stays 0 until azzera_scelte sets it to 1.
    QCOMPARE(d.scelta, qint16(0));
}

void TestLettura::risposte_e_corretta_data()
{
    QTest::addColumn<Campi>("risposte");
    QTest::addColumn<Testo>("corretta");
    QTest::addColumn<int>("nrisp");
    QTest::addColumn<int>("valore");

    QTest::newRow("tre risposte") << Campi{"a", "b", "c"} << Testo("3") << 3 << 3;
    // A lone CR is not a blank line, so it counts as an answer.
    QTest::newRow("risposta di solo CR") << Campi{"a", "\r"} << Testo("1") << 2 << 1;
    // The count is of the answers that are not blank, not the position of the last one: a gap in
    // second place gives 2, not 3, and does not stop the count.
    QTest::newRow("risposta di blank") << Campi{"a", "   ", "c"} << Testo("1") << 2 << 1;
    QTest::newRow("nessuna risposta") << Campi{} << Testo("1") << 0 << 1;
    QTest::newRow("CR dopo il numero") << Campi{"a"} << Testo("3\r") << 1 << 3;
    // Halves go to the even number, so 2.5 gives 2.
    QTest::newRow("mezzo al pari") << Campi{"a"} << Testo("2.5") << 1 << 2;
    QTest::newRow("non numero") << Campi{"a"} << Testo("x") << 1 << 0;
    // The reader does not check that the number names an existing answer, so code that uses
    // `corretta` cannot assume 1 to 5.
    QTest::newRow("fuori 1..5 resta") << Campi{"a"} << Testo("9") << 1 << 9;
    // Values outside 16 bits are held at the nearest limit, 32767 or -32768, instead of wrapping
    // round.
    QTest::newRow("troppo grande, al limite") << Campi{"a"} << Testo("40000") << 1 << 32767;
    QTest::newRow("troppo piccolo, al limite") << Campi{"a"} << Testo("-1E9") << 1 << -32768;
}

void TestLettura::risposte_e_corretta()
{
    QFETCH(Campi, risposte);
    QFETCH(Testo, corretta);
    QFETCH(int, nrisp);
    QFETCH(int, valore);

    Record r;
    r.risposte = risposte;
    r.corretta = corretta;
    const Lettura l = leggi(testata_di_prova() + r.testo());
    QCOMPARE(l.prova.numero_quiz, qint16(1));
    QCOMPARE(int(l.prova.quiz(1).nrisp), nrisp);
    QCOMPARE(int(l.prova.quiz(1).corretta), valore);
}

void TestLettura::tempo_data()
{
    QTest::addColumn<Testo>("testa");
    QTest::addColumn<int>("durata");
    QTest::addColumn<bool>("riavvio");

    // The markers count from the 10th character of the head line.
    QTest::newRow("45 minuti al 10o carattere") << Testo("123456789(tempo=45)") << 2700 << true;
    QTest::newRow("al 9o carattere non conta") << Testo("12345678(tempo=45)") << 3600 << false;
    QTest::newRow("senza parentesi chiusa") << Testo("domanda 1 (tempo=20") << 1200 << true;
    // Minutes are rounded before they are turned into seconds: 1.5 and 2.5 both become 2 minutes,
    // so 120 seconds, where multiplying first would give 90 and 150.
    QTest::newRow("1.5 al pari") << Testo("domanda 1 (tempo=1.5)") << 120 << true;
    QTest::newRow("2.5 al pari") << Testo("domanda 1 (tempo=2.5)") << 120 << true;
    // The blank inside the number is dropped, so "1 30" is read as 130 minutes, 7800 seconds, and
    // not as an hour and a half.
    QTest::newRow("blank ignorati") << Testo("domanda 1 (tempo=1 30)") << 7800 << true;
    // A marker without digits still counts as a marker: the limit becomes 0 and starts again,
    // instead of staying at 3600.
    QTest::newRow("senza cifre") << Testo("domanda 1 (tempo=)") << 0 << true;
    QTest::newRow("negativo") << Testo("domanda 1 (tempo=-5)") << -300 << true;
    QTest::newRow("maiuscole non contano") << Testo("domanda 1 (TEMPO=5)") << 3600 << false;
    // The largest whole minute that fits: 546 x 60 = 32760, while 547 x 60 = 32820 would pass
    // 32767.
    QTest::newRow("546 minuti entrano") << Testo("domanda 1 (tempo=546)") << 32760 << true;
    // Beyond a 16-bit count of seconds: held at the nearest whole minute, never wrapped.
    QTest::newRow("547 minuti") << Testo("domanda 1 (tempo=547)") << 32760 << true;
    QTest::newRow("1000 minuti") << Testo("domanda 1 (tempo=1000)") << 32760 << true;
    QTest::newRow("enorme") << Testo("domanda 1 (tempo=1E300)") << 32760 << true;
    // The lower limit mirrors the upper one, at -546 minutes, although 16 bits could go down to
    // -32768.
    QTest::newRow("molto negativo") << Testo("domanda 1 (tempo=-1000)") << -32760 << true;
}

void TestLettura::tempo()
{
    QFETCH(Testo, testa);
    QFETCH(int, durata);
    QFETCH(bool, riavvio);

    Record r;
    r.testa = testa;
    const Lettura l = leggi(testata_di_prova() + r.testo());

    QCOMPARE(int(l.prova.durata), durata);
    // A marker starts the limit again at the reading, for `durata` seconds; without one the
    // 3600 seconds started at the download go on.
    QCOMPARE(l.esito.tempo_marcato, riavvio);
    QVERIFY(l.esito.prima_domanda);
}

void TestLettura::tempo_solo_nel_primo_record()
{
    Record primo;
    Record secondo;
    // A valid marker, past the 10th character, that would give 300 seconds in the first record.
    // Here it must change neither the limit nor its start.
    secondo.testa = "domanda 2 (tempo=5)";
    const Lettura l = leggi(testata_di_prova() + primo.testo() + secondo.testo());
    QCOMPARE(l.prova.numero_quiz, qint16(2));
    QCOMPARE(l.prova.durata, qint16(3600));
    QVERIFY(!l.esito.tempo_marcato);
}

void TestLettura::media_data()
{
    QTest::addColumn<Testo>("testa");
    QTest::addColumn<Testo>("tipo"); // empty: never stored
    QTest::addColumn<Testo>("media");

    const Testo nome90 = Testo(45, 'a') + Testo(45, 'b');
    // After the bracket come a letter for the type, one separator of any kind, and the name up to
    // the closing bracket. The 90 characters of this name are cut to 80: 45 "a" and 35 "b".
    QTest::newRow("immagine, nome di 90")
        << "domanda 1 [I_" + nome90 + "]" << Testo("imma") << nome90.left(80);
    QTest::newRow("link") << Testo("domanda 1 [L:http://x/y?a=1]") << Testo("link")
                          << Testo("http://x/y?a=1");
    // Without a closing bracket the name runs to the end of the line.
    QTest::newRow("altro senza chiusa")
        << Testo("domanda 1 [A doc.pdf") << Testo("altr") << Testo("doc.pdf");
    // The letter must be a capital. Any letter other than I, L or A tried here gives the type
    // "erro", but the name is stored all the same.
    QTest::newRow("minuscola") << Testo("domanda 1 [i_foto.jpg]") << Testo("erro")
                               << Testo("foto.jpg");
    // Nothing follows the bracket, so there is neither letter nor name: the type is "erro" and the
    // name is blank.
    QTest::newRow("parentesi in fondo") << Testo("domanda 1 [") << Testo("erro") << Testo();
    QTest::newRow("prima del 10o carattere") << Testo("[I_x.jpg] domanda") << Testo() << Testo();
    QTest::newRow("con il tempo") << Testo("domanda 1 (tempo=5) [I_x.jpg]") << Testo("imma")
                                  << Testo("x.jpg");
    QTest::newRow("testa corta") << Testo("[I_x]") << Testo() << Testo();
}

void TestLettura::media()
{
    QFETCH(Testo, testa);
    QFETCH(Testo, tipo);
    QFETCH(Testo, media);

    Record primo;
    primo.testa = testa;
    Record secondo = primo; // the media marker counts in every record
    const Lettura l = leggi(testata_di_prova() + primo.testo() + secondo.testo());
    QCOMPARE(l.prova.numero_quiz, qint16(2));
    for (int k = 1; k <= 2; ++k) {
        const Domanda& d = l.prova.quiz(k);
        // Without a marker the type keeps its initial NUL characters, while the name is always
        // written, as blanks when there is none.
        QCOMPARE(d.tipo_media.get(), tipo.isEmpty() ? Testo(4, '\0') : tipo);
        QCOMPARE(d.media.get(), campo(media));
    }
}

void TestLettura::capienza_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<bool>("lf_finale");
    QTest::addColumn<int>("numero_quiz");

    // At most 299 questions are counted although there is a slot 300. With 299 records that slot
    // takes the empty final pass; with more, the count stays at 299 and the rest of the text is
    // not used.
    QTest::newRow("299") << 299 << true << 299;
    QTest::newRow("300") << 300 << true << 299;
    QTest::newRow("300 senza LF finale") << 300 << false << 299;
    QTest::newRow("301") << 301 << true << 299;
    QTest::newRow("400") << 400 << true << 299;
}

void TestLettura::capienza()
{
    QFETCH(int, record);
    QFETCH(bool, lf_finale);
    QFETCH(int, numero_quiz);

    const Lettura l = leggi(questionario(record, lf_finale));
    const Prova& p = l.prova;
    QCOMPARE(int(p.numero_quiz), numero_quiz);
    // The cursor is -1 even when records are left over, so it does not tell a text read to its end
    // from one stopped for lack of room.
    QCOMPARE(l.cursore, -1);
    QCOMPARE(p.quiz(1).testo(1).get(), campo("Domanda 1"));
    QCOMPARE(p.quiz(299).testo(1).get(), campo("Domanda 299"));
    QCOMPARE(p.quiz(299).corretta, qint16(2));
    // With more than 299 records the last slot is not reached by an empty pass, so it is checked
    // in this row only.
    if (record == 299) QVERIFY(slot_vuoto(p.quiz(300)));
}

void TestLettura::questionario_cifrato()
{
    // A whole text as it comes off the wire: scrambled, then unscrambled in place and read.
    const int chiave = Impostazioni{}.chiave_iniziale_testo;
    Record r1;
    r1.testa = "domanda 1 (tempo=30) [I_mappa.png]";
    r1.righe = {"Qual e' la capitale", "d'Italia?"};
    r1.risposte = {"Milano", "Roma", "Torino", "Napoli"};
    r1.corretta = "2";
    Record r2;
    r2.testa = "domanda 2 [L-http://esempio.it/pagina]";
    r2.righe = {"Quanto fa 7 x 8?"};
    r2.risposte = {"54", "56"};
    r2.corretta = "2";
    Testo chiaro =
        "partenza\r\nconsegna\r\ncorr\r\n100\r\nx\r\n999\r\n" + r1.testo("\r\n") + r2.testo("\r\n");
    Testo cifrato = chiaro;
    cripto_testo(cifrato, chiave);
    // Without this check a cripto_testo that changed nothing would pass the comparison that
    // follows.
    QVERIFY(cifrato != chiaro);

    Testo ricevuti = cifrato;
    // The same call with the same key undoes the scrambling, so there is no separate function for
    // the way back.
    cripto_testo(ricevuti, chiave);
    QCOMPARE(ricevuti, chiaro);
    const Lettura l = leggi(ricevuti);
    const Prova& p = l.prova;

    QCOMPARE(p.testata.pwd_partenza.get(), campo("partenza\r", 12));
    QCOMPARE(p.testata.pwd_correzione.get(), campo("corr\r", 12));
    QCOMPARE(p.testata.dimensione.get(), campo("999\r", 7));
    QCOMPARE(p.numero_quiz, qint16(2));
    // The 30 minutes of the marker in the first head line, 30 x 60 seconds.
    QCOMPARE(p.durata, qint16(1800));
    // The limit starts again at the reading.
    QVERIFY(l.esito.tempo_marcato);
    const Domanda& d1 = p.quiz(1);
    QCOMPARE(d1.testo(2).get(), campo("d'Italia?\r"));
    QCOMPARE(d1.risposta(2).get(), campo("Roma\r"));
    // The CR of the empty answer fields makes them count as answers.
    QCOMPARE(d1.nrisp, qint16(5));
    QCOMPARE(d1.corretta, qint16(2));
    QCOMPARE(d1.tipo_media.get(), Testo("imma"));
    QCOMPARE(d1.media.get(), campo("mappa.png"));
    const Domanda& d2 = p.quiz(2);
    QCOMPARE(d2.tipo_media.get(), Testo("link"));
    QCOMPARE(d2.media.get(), campo("http://esempio.it/pagina"));
    // The pass at the end of the text still stores blanks, CR LF line ends or not.
    QVERIFY(slot_vuoto(p.quiz(3)));
}

void TestLettura::esame_di_quanto_arrivato_data()
{
    QTest::addColumn<Testo>("chiaro");
    QTest::addColumn<int>("esito");

    const Testo testata = "via\ncons\ncorr\n100\n-\n";
    const Testo domanda = "Domanda 1\nA\n\n\n\n\n\nsi\nno\n\n\n\n1\n";
    // Builds a whole text that declares its own length less `scarto`. The size field always takes
    // 8 characters, 7 right-aligned and the LF, so the length does not depend on the digits: 20 +
    // 8 + 28 = 56, and intero(1) declares 55.
    const auto intero = [&](int scarto) {
        const qsizetype n = testata.size() + 8 + domanda.size();
        return testata + Testo::number(n - scarto).rightJustified(7, ' ') + '\n' + domanda;
    };
    const int fermo = int(EsitoQuestionario::Fermo);
    QTest::newRow("declared one byte less: accepted")
        << intero(1) << int(EsitoQuestionario::Accettato);
    // The text must be longer than the size it declares: 56 declared with 56 arrived is still
    // waiting, 55 declared is accepted.
    QTest::newRow("declared exactly: not accepted") << intero(0) << fermo;
    QTest::newRow("nothing at all") << Testo() << fermo;
    // Six of the seven characters of the size have arrived and read as 5, less than the 26
    // characters present. Taking the number before its line end would accept a text that is only
    // begun.
    QTest::newRow("size field cut short") << intero(1).left(testata.size() + 6) << fermo;
    QTest::newRow("size field without its line end")
        << intero(1).left(testata.size() + 7) << fermo;
    QTest::newRow("header cut before the size") << testata.left(8) << fermo;
    // A CR at the very end may be followed by its LF in the next piece, so it must not be taken
    // for noise.
    QTest::newRow("header cut between CR and LF") << Testo("via\r\ncons\r") << fermo;
    // A control byte is enough to tell that the settings differ, without waiting for the rest of
    // the header.
    QTest::newRow("noise without six line ends")
        << Testo("v\x01a\x02c") << int(EsitoQuestionario::ImpostazioniDiverse);
    QTest::newRow("the server's KILL") << risposta_kill
                                       << int(EsitoQuestionario::Rifiutato);
    // Only "via" is replaced, so the first line becomes "kill" and the text grows to 57 characters
    // with 55 declared. The comparison with the refusal is case-sensitive.
    QTest::newRow("kill in lower case is a questionnaire")
        << "kill" + intero(1).mid(3) << int(EsitoQuestionario::Accettato);
    // All six lines are there and the declared size of 0 is already exceeded, yet the noise
    // decides the result before the size does.
    QTest::newRow("noise in the header") << Testo("v\x01a\nc\nc\n1\n-\n0\n")
                                         << int(EsitoQuestionario::ImpostazioniDiverse);
}

void TestLettura::esame_di_quanto_arrivato()
{
    QFETCH(Testo, chiaro);
    QFETCH(int, esito);
    const int chiave = Impostazioni{}.chiave_iniziale_testo;
    Testo dati = chiaro;
    cripto_testo(dati, chiave);
    Testata t;
    qint32 cursore = 0;
    QCOMPARE(int(esamina_questionario(dati, qint32(dati.size()), chiave, t, cursore)),
             esito);
    // The text is unscrambled in place, whatever the outcome: the caller finds it in clear even
    // when it was not accepted, and must not unscramble it a second time.
    QCOMPARE(dati, chiaro);
}

QTEST_MAIN(TestLettura)
#include "test_lettura.moc"
