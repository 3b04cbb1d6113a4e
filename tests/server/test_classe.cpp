/*
 * Feeds hand-built results, downloads and class lists to the report functions and compares what
 * comes back with values worked out by hand. Qt Test runs the slots one by one, and a slot whose
 * name ends in _data fills the table of rows for the slot of the same name without that ending.
 * The fixtures come from alle(), which fixes the day and the time zone, and from the esito()
 * helper, so the tests share no state and can run in any order. Two tests go through ArchivioEsiti
 * on a SQLite file in a temporary folder, to check an old schema and reading in steps. Expected
 * texts are compared down to separators and decimals, so a change of wording or of column order in
 * the views shows up here.
 */
#include "esito_prova.h"
#include "questionario_prova.h"
#include "server/esiti/archivio_esiti.h"
#include "server/rapporti/classe.h"
#include "server/rapporti/verifiche.h"
#include "server/rapporti/viste_classe.h"

#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// The class list, marks, the report per question and the CSV views, on results in memory.
class TestClasse : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test pairs the slots by name: nomi_uguali_data() runs first, then nomi_uguali() once for
    // each row it added. Renaming one of a pair without the other leaves the test with no rows to
    // fetch.
    void nomi_uguali_data();
    void nomi_uguali();
    void elenco_utf8_o_windows_1252();
    void tempo_in_piu_data();
    void tempo_in_piu();
    void scuola_e_classe_in_testa();
    void scaricamenti_per_connessione();
    void situazione_della_classe();
    void voti_data();
    void voti();
    void scala_sbagliata_data();
    void scala_sbagliata();
    void rapporto_per_domanda();
    void rapporto_senza_tutte_le_domande();
    void una_prova_su_un_solo_pc();
    void testi_dal_questionario();
    void csv_per_fogli_di_calcolo();
    void celle_per_excel_data();
    void celle_per_excel();
    void migrazione_degli_scaricamenti();
    void letture_incrementali();
};

namespace {

// A moment on one fixed day, in UTC, so that comparisons and orderings give the same result
// whatever the time zone of the machine. Tests vary just the hour and the minute.
QDateTime alle(int ora, int minuto)
{
    return QDateTime(QDate(2024, 5, 6), QTime(ora, minuto), Qt::UTC);
}

} // namespace

// Pairs of names with whether they must count as the same student. The rows marked true differ in
// one habit of typing at a time, so a failing row says which one is no longer ignored.
void TestClasse::nomi_uguali_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("uguali");
    QTest::newRow("ordine e maiuscole") << "Rossi Mario"
                                        << "MARIO ROSSI" << true;
    QTest::newRow("spazi ripetuti") << "  Rossi   Mario "
                                    << "rossi\tmario" << true;
    QTest::newRow("accenti") << "Nicolò Bianchi"
                             << "BIANCHI NICOLO" << true;
    // The straight apostrophe and the curly one are different characters; both must lead to the
    // same key, whatever the order of the names.
    QTest::newRow("apostrofo tipografico") << "D'Amico Lucia"
                                           << "lucia d’amico" << true;
    QTest::newRow("virgola") << "Rossi, Mario"
                             << "Mario Rossi" << true;
    // The last two rows guard the other side: one different letter, or one name more, must keep
    // two students apart. A key that ignored too much would merge their results.
    QTest::newRow("nomi diversi") << "Rossi Mario"
                                  << "Rossi Maria" << false;
    QTest::newRow("un nome in più") << "Rossi Mario"
                                    << "Rossi Mario Luigi" << false;
}

void TestClasse::nomi_uguali()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, uguali);
    // The keys are compared with each other, never with a fixed text, so the form of the key can
    // change as long as equal names still meet and different ones do not.
    QCOMPARE(chiave_nome(a) == chiave_nome(b), uguali);
}

// The school and class for the archive's copies: above the first name only, never a student.
void TestClasse::scuola_e_classe_in_testa()
{
    // The byte E8 followed by a space is not valid UTF-8, so the text has to be read as
    // Windows-1252 to give "è". The two headings also try both forms: with spaces around the
    // equals sign and no hash, and with a hash and no spaces.
    const ElencoClasse e = leggi_elenco_classe("# registro 2026\r\nscuola = Liceo \xE8 Galilei\r\n"
                                               "#classe=3B\r\nRossi Mario\r\nclasse=4A\r\n");
    QCOMPARE(e.scuola, QStringLiteral("Liceo è Galilei"));
    QCOMPARE(e.classe, QStringLiteral("3B"));
    // The second "classe=" comes after a name, so it does not replace 3B: it is kept as a line of
    // the list like the others.
    QCOMPARE(e.studenti, QStringList({QStringLiteral("Rossi Mario"), QStringLiteral("classe=4A")}));
    const ElencoClasse senza = leggi_elenco_classe("Rossi Mario\n");
    QVERIFY(senza.scuola.isEmpty() && senza.classe.isEmpty());
}

void TestClasse::elenco_utf8_o_windows_1252()
{
    // Starts with the UTF-8 byte order mark, which must not end up in the text. The lines are: 1 a
    // comment, 2 Rossi, 3 empty, 4 Bianchi with spaces around, 5 Rossi again in capitals.
    const ElencoClasse u = leggi_elenco_classe(
        "\xEF\xBB\xBF# 3B, 2024\r\nRossi Mario\r\n\r\n  Nicol\xC3\xB2 Bianchi \r\nMARIO ROSSI\r\n");
    QCOMPARE(u.studenti,
             (QStringList{QStringLiteral("Rossi Mario"), QStringLiteral("Nicolò Bianchi")}));
    QCOMPARE(u.avvisi.size(), 1);
    // The warning names both lines as an editor numbers them, counting the comment and the empty
    // line too: the repeat is on 5, the first on 2.
    QVERIFY(u.avvisi[0].contains(QStringLiteral("riga 5")));
    QVERIFY(u.avvisi[0].contains(QStringLiteral("riga 2")));

    // F2 followed by a space cannot be UTF-8, so the whole list is read as Windows-1252, where it
    // is "ò". The change of encoding gives no warning.
    const ElencoClasse w = leggi_elenco_classe("Nicol\xF2 Bianchi\nVerdi Luca\n");
    QCOMPARE(w.studenti,
             (QStringList{QStringLiteral("Nicolò Bianchi"), QStringLiteral("Verdi Luca")}));
    QVERIFY(w.avvisi.isEmpty());
}

// Lines with extra time and what must be read from them. The time is either in minutes or in
// percent, so at least one of the two numbers is 0 in every row.
void TestClasse::tempo_in_piu_data()
{
    QTest::addColumn<QByteArray>("riga");
    QTest::addColumn<QString>("nome"); // empty: the line is refused
    QTest::addColumn<int>("minuti");
    QTest::addColumn<int>("percento");
    QTest::newRow("percento") << QByteArray("Verdi Luca ; +30%") << QStringLiteral("Verdi Luca")
                              << 0 << 30;
    QTest::newRow("minuti") << QByteArray("Verdi Luca ; +10") << QStringLiteral("Verdi Luca") << 10
                            << 0;
    QTest::newRow("senza spazi") << QByteArray("Verdi Luca;+10") << QStringLiteral("Verdi Luca")
                                 << 10 << 0;
    // Spaces inside the name shrink to one and those around the semicolon and the time are
    // dropped.
    QTest::newRow("spazi in più") << QByteArray("  Verdi   Luca  ;   +5 ")
                                  << QStringLiteral("Verdi Luca") << 5 << 0;
    // The largest values accepted are 240 minutes and 100 percent; 241 and 101% are among the
    // refused lines below, so both limits are tested from either side.
    QTest::newRow("il massimo") << QByteArray("Verdi Luca ; +240") << QStringLiteral("Verdi Luca")
                                << 240 << 0;
    QTest::newRow("tutto il tempo ancora")
        << QByteArray("Verdi Luca ; +100%") << QStringLiteral("Verdi Luca") << 0 << 100;
    // A plain name is valid and must leave no entry for extra time, not an entry of zero.
    QTest::newRow("senza tempo") << QByteArray("Verdi Luca") << QStringLiteral("Verdi Luca") << 0
                                 << 0;
    // Each line breaks one rule: no plus sign, no number, nothing after the semicolon, zero, a
    // minus, a unit, a space before the percent sign, a value over the limit, a leading zero, a
    // decimal, two times, a semicolon inside the name. The line is also the name of its row, so a
    // failure shows the input.
    for (const char* sbagliata :
         {"Verdi Luca ; 30%", "Verdi Luca ; +", "Verdi Luca ;", "Verdi Luca ; +0",
          "Verdi Luca ; -10", "Verdi Luca ; +10 min", "Verdi Luca ; +30 %", "Verdi Luca ; +241",
          "Verdi Luca ; +101%", "Verdi Luca ; +010", "Verdi Luca ; +1,5", "Verdi Luca ; +10 ; +5",
          "Verdi; Luca"})
        QTest::newRow(sbagliata) << QByteArray(sbagliata) << QString() << 0 << 0;
}

// A line may end with the time a student gets in more; a form not understood is refused with
// its line, never taken as part of the name.
void TestClasse::tempo_in_piu()
{
    QFETCH(QByteArray, riga);
    QFETCH(QString, nome);
    QFETCH(int, minuti);
    QFETCH(int, percento);
    // The line under test is the third, after a comment and a student without extra time, so the
    // line number in the message and the effect on the neighbour can both be checked.
    const ElencoClasse e = leggi_elenco_classe("# 3B\nRossi Mario\n" + riga + "\n");
    // Built with the names in the other order: extra time is stored under the key of the name, so
    // it is found however the student later types it.
    const QString chiave = chiave_nome(QStringLiteral("Luca Verdi"));
    if (nome.isEmpty()) {
        QCOMPARE(e.errori.size(), 1);
        // The message quotes the line with its spaces collapsed, as in: riga 3: "Verdi Luca ;
        // 30%".
        QVERIFY2(e.errori[0].startsWith(
                     QStringLiteral("riga 3: \"%1\"").arg(QString::fromUtf8(riga).simplified())),
                 qPrintable(e.errori[0]));
        // The refused line adds no student and no time, while the good line before it is still
        // read.
        QCOMPARE(e.studenti, QStringList{QStringLiteral("Rossi Mario")});
        QVERIFY(e.tempo_extra.isEmpty());
        // The file is refused as a whole, naming the line.
        QTemporaryDir d;
        QFile f(d.filePath(QStringLiteral("elenco.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Rossi Mario\n" + riga + "\n");
        // Closing writes out what is still buffered; without it the reader below could find an
        // empty file.
        f.close();
        ElencoClasse letto;
        QString errore;
        QVERIFY(!leggi_file_elenco_classe(f.fileName(), letto, errore));
        // This file has no comment at the top, so the same line is now number 2.
        QVERIFY2(errore.contains(QStringLiteral("riga 2: ")), qPrintable(errore));
        return;
    }
    QVERIFY(e.errori.isEmpty());
    QCOMPARE(e.studenti, (QStringList{QStringLiteral("Rossi Mario"), nome}));
    // For the row without extra time both numbers are 0 and this comparison cannot tell a missing
    // entry from an empty one; the check on contains() that follows does.
    QCOMPARE(e.tempo_extra.value(chiave), (TempoExtra{minuti, percento}));
    QCOMPARE(e.tempo_extra.contains(chiave), minuti + percento > 0);
    // The time belongs to the student on its line and must not spill over to the one before.
    QVERIFY(!e.tempo_extra.contains(chiave_nome(QStringLiteral("Rossi Mario"))));
}

void TestClasse::scaricamenti_per_connessione()
{
    const QString a = QStringLiteral("10.0.0.5");
    // Two students behind one address: one delivery leaves the other's download open.
    const QList<Scaricamento> scaricati = {{alle(9, 0), a, false, 40001},
                                           {alle(9, 1), a, false, 40002},
                                           {alle(9, 2), QStringLiteral("10.0.0.9"), true, 40003}};
    QList<EsitoRegistrato> esiti = {esito(QStringLiteral("A"), a, 1, 1, {}, alle(9, 30))};
    QList<ScaricamentoAperto> aperti = scaricamenti_senza_consegna(scaricati, esiti);
    QCOMPARE(aperti.size(), 1);
    QCOMPARE(aperti[0].indirizzo, a);
    QCOMPARE(aperti[0].momento, alle(9, 1));

    // A delivery before any download from that address accounts for nothing.
    esiti.prepend(esito(QStringLiteral("B"), a, 1, 1, {}, alle(8, 0)));
    QCOMPARE(scaricamenti_senza_consegna(scaricati, esiti).size(), 1);
    // The second delivery after the downloads closes the last one: two downloads, two deliveries.
    esiti.append(esito(QStringLiteral("C"), a, 1, 1, {}, alle(9, 40)));
    QVERIFY(scaricamenti_senza_consegna(scaricati, esiti).isEmpty());
}

void TestClasse::situazione_della_classe()
{
    ElencoClasse elenco;
    // Of the four on the list, the first two deliver under another spelling, the third delivers
    // with a letter missing in the surname, the fourth not at all.
    elenco.studenti = {QStringLiteral("Rossi Mario"), QStringLiteral("Bianchi Nicolò"),
                       QStringLiteral("Verdi Luca"), QStringLiteral("Neri Anna")};
    const QList<EsitoRegistrato> esiti = {
        esito(QStringLiteral("MARIO ROSSI"), QStringLiteral("10.0.0.5"), 2, 3, {{1, 2}},
              alle(9, 30)),
        esito(QStringLiteral("nicolo bianchi"), QStringLiteral("10.0.0.6"), 1, 3, {{1, 2}, {2, 1}},
              alle(9, 31)),
        esito(QStringLiteral("Nicolò  Bianchi"), QStringLiteral("10.0.0.6"), 3, 3, {}, alle(9, 35)),
        esito(QStringLiteral("Veri Luca"), QStringLiteral("10.0.0.7"), 3, 3, {}, alle(9, 36)),
    };
    const QList<Scaricamento> scaricati = {
        {alle(9, 0), QStringLiteral("10.0.0.5"), false, 1},
        {alle(9, 0), QStringLiteral("10.0.0.5"), false, 2},
        {alle(9, 0), QStringLiteral("10.0.0.6"), false, 3},
        {alle(9, 0), QStringLiteral("10.0.0.6"), false, 4},
        {alle(9, 0), QStringLiteral("10.0.0.7"), false, 5},
    };
    SituazioneClasse s = situazione_classe(elenco, esiti, scaricati);
    QCOMPARE(s.studenti.size(), 4);
    QCOMPARE(s.studenti[0].stato, StatoStudente::Consegnato);
    // The field esito is a position in the list of results passed in, not an id: here 0, and 2 for
    // the later of the two deliveries by Bianchi. Whoever keeps the situation must keep that same
    // list, in the same order.
    QCOMPARE(s.studenti[0].esito, 0);
    // Delivered twice: the latest counts.
    QCOMPARE(s.studenti[1].stato, StatoStudente::Consegnato);
    QCOMPARE(s.studenti[1].esito, 2);
    QCOMPARE(s.studenti[1].consegne, 2);
    // One download from 10.0.0.5 is still open: nobody left is surely absent.
    QCOMPARE(s.aperti.size(), 1);
    QCOMPARE(s.studenti[2].stato, StatoStudente::NonConsegnato);
    QCOMPARE(s.studenti[3].stato, StatoStudente::NonConsegnato);
    QCOMPARE(s.fuori_elenco.size(), 1);
    QCOMPARE(s.fuori_elenco[0].esito, 3);
    // "Veri Luca" is one letter away from a student on the list. The likeness is offered as a
    // suggestion only: the result stays outside the list and Verdi Luca still counts as not having
    // delivered.
    QCOMPARE(s.fuori_elenco[0].suggerito, QStringLiteral("Verdi Luca"));

    const QString t = tabella_classe(s, {esiti, {}, scaricati}, {});
    QVERIFY2(t.contains(QStringLiteral("2 consegne: vale l'ultima")), qPrintable(t));
    QVERIFY2(t.contains(QStringLiteral("forse: Verdi Luca")), qPrintable(t));
    // The score of the student with 2 right out of 3, in percent with a decimal comma.
    QVERIFY2(t.contains(QStringLiteral("66,67")), qPrintable(t));

    // Every download accounted for: who has not delivered is absent.
    s = situazione_classe(elenco, esiti, scaricati.mid(1));
    QCOMPARE(s.studenti[2].stato, StatoStudente::Assente);
}

// The mark is minimo plus the share of right answers times the width of the scale, rounded to the
// nearest multiple of passo. The score does not depend on the scale and always shows two decimals,
// while the mark drops the zeros at the end.
void TestClasse::voti_data()
{
    QTest::addColumn<int>("esatte");
    QTest::addColumn<int>("totale");
    QTest::addColumn<double>("minimo");
    QTest::addColumn<double>("massimo");
    QTest::addColumn<double>("passo");
    QTest::addColumn<QString>("punteggio");
    QTest::addColumn<QString>("voto");
    QTest::newRow("due terzi") << 2 << 3 << 0.0 << 10.0 << 0.01 << "66,67"
                               << "6,67";
    // 2/3 of 10 is 6.667; the nearest half is 6.5.
    QTest::newRow("mezzo punto") << 2 << 3 << 0.0 << 10.0 << 0.5 << "66,67"
                                 << "6,5";
    // 3/8 of 10 is 3.75, exactly halfway between 3.5 and 4: a tie goes up, in favour of the
    // student.
    QTest::newRow("metà per eccesso") << 3 << 8 << 0.0 << 10.0 << 0.5 << "37,50"
                                      << "4";
    // 7/12 of 10 is 5.833, closer to 5.75 than to 6.
    QTest::newRow("quarto di punto") << 7 << 12 << 0.0 << 10.0 << 0.25 << "58,33"
                                     << "5,75";
    // On a scale that does not start from 0 the share applies to the width: 2 + 5/8 of 8 = 7.
    QTest::newRow("da 2 a 10") << 5 << 8 << 2.0 << 10.0 << 0.25 << "62,50"
                               << "7";
    // With no right answer the mark is the bottom of the scale, not 0.
    QTest::newRow("nessuna esatta") << 0 << 5 << 2.0 << 10.0 << 1.0 << "0,00"
                                    << "2";
    // 0.1 has no exact binary form, so adding or dividing by such a step can land just beside 10.
    // The top mark must still come out as a clean 10.
    QTest::newRow("tutte") << 299 << 299 << 1.0 << 10.0 << 0.1 << "100,00"
                           << "10";
    QTest::newRow("un terzo") << 1 << 3 << 0.0 << 10.0 << 0.1 << "33,33"
                              << "3,3";
    // 6.25 is already a multiple of the step and must stay where it is, without slipping to the
    // one below.
    QTest::newRow("6,25 non scende") << 5 << 8 << 0.0 << 10.0 << 0.25 << "62,50"
                                     << "6,25";
}

void TestClasse::voti()
{
    QFETCH(int, esatte);
    QFETCH(int, totale);
    QFETCH(double, minimo);
    QFETCH(double, massimo);
    QFETCH(double, passo);
    QFETCH(QString, punteggio);
    QFETCH(QString, voto);
    const ScalaVoti s{minimo, massimo, passo};
    // The scales in the table must pass the check first, since the marks that follow make sense
    // for an accepted scale only.
    QVERIFY(s.controlla().isEmpty());
    QCOMPARE(testo_punteggio(esatte, totale, QLatin1Char(',')), punteggio);
    QCOMPARE(testo_voto(s.voto(esatte, totale), s, QLatin1Char(',')), voto);
}

// Scales that must be refused: ends swapped, a step outside the accepted ones, a negative end, and
// a value that is not a number.
void TestClasse::scala_sbagliata_data()
{
    QTest::addColumn<double>("minimo");
    QTest::addColumn<double>("massimo");
    QTest::addColumn<double>("passo");
    QTest::newRow("minimo sopra il massimo") << 8.0 << 6.0 << 0.5;
    QTest::newRow("passo non previsto") << 0.0 << 10.0 << 0.3;
    QTest::newRow("negativo") << -1.0 << 10.0 << 1.0;
    // Every ordering comparison with NaN is false, so a test such as "minimo greater than massimo"
    // lets it through; it needs a check of its own.
    QTest::newRow("non un numero") << 0.0 << std::nan("") << 1.0;
}

void TestClasse::scala_sbagliata()
{
    QFETCH(double, minimo);
    QFETCH(double, massimo);
    QFETCH(double, passo);
    // An empty text from controlla() means a valid scale. Here any message will do, as its wording
    // is not fixed by this test.
    QVERIFY(!(ScalaVoti{minimo, massimo, passo}.controlla().isEmpty()));
}

void TestClasse::rapporto_per_domanda()
{
    // Four questions; question 4 is missed by the strongest student only.
    const QList<EsitoRegistrato> esiti = {
        esito(QStringLiteral("S1"), QStringLiteral("a"), 3, 4, {{4, 2}}, alle(9, 1)),
        esito(QStringLiteral("S2"), QStringLiteral("b"), 3, 4, {{3, 2}}, alle(9, 2)),
        esito(QStringLiteral("S3"), QStringLiteral("c"), 2, 4, {{2, 1}, {3, 2}}, alle(9, 3)),
        esito(QStringLiteral("S4"), QStringLiteral("d"), 1, 4, {{3, 1}, {1, 3}, {2, 1}},
              alle(9, 4)),
    };
    // Missed questions: S1 the 4, S2 the 3, S3 the 2 and 3, S4 the 1, 2 and 3. In each pair the
    // first number is the question and the second the answer chosen.
    const RapportoDomande r = rapporto_domande(esiti, 4, {});
    QVERIFY(r.completo);
    QCOMPARE(r.domande.size(), 4);
    QList<int> ordine;
    for (const RapportoDomanda& d : r.domande)
        ordine.append(d.numero);
    // The most missed come first: question 3 three times, question 2 twice, then 1 and 4 once
    // each, where the lower number goes ahead.
    QCOMPARE(ordine, (QList<int>{3, 2, 1, 4}));

    const RapportoDomanda& d3 = r.domande[0];
    QCOMPARE(d3.errate, 3);
    // Pairs of answer and times chosen, the most chosen first: answer 2 was picked twice, by S2
    // and S3, and answer 1 once, by S4.
    QCOMPARE(d3.scelte_errate, (QList<std::pair<int, int>>{{2, 2}, {1, 1}}));
    // One right out of four. The value is optional, so reading it like this relies on the report
    // being complete, checked above.
    QCOMPARE(*d3.facilita, 0.25);
    // Hand-computed Pearson correlations of each question with the rest of the test.
    QVERIFY(std::abs(*r.domande[1].discriminazione - 0.57735) < 1e-4);
    QVERIFY(std::abs(*r.domande[2].discriminazione - 0.57735) < 1e-4);
    QVERIFY(!r.domande[2].da_rivedere);
    const RapportoDomanda& d4 = r.domande[3];
    // Question 4 gives 0, 1, 1, 1 against 3, 2, 1, 0 on the others: -1.5 / sqrt(0.75 * 5) =
    // -0.7746. The weaker students get it right and the best one does not, which is what marks it
    // for a second look.
    QVERIFY(std::abs(*d4.discriminazione + 0.774597) < 1e-4);
    QVERIFY(d4.da_rivedere);

    const QString t = tabella_domande(r);
    QVERIFY2(t.contains(QStringLiteral("[da rivedere]")), qPrintable(t));
    // The facility as a teacher reads it, the same in the terminal and in both CSVs.
    QVERIFY2(QRegularExpression(QStringLiteral("\\n +3 +3 +25% ")).match(t).hasMatch(),
             qPrintable(t));
    const QString csv = csv_domande(r, {});
    // Row 0 is the header. With value(1) a report that lacks the row gives an empty text and a
    // failed check with its message, instead of a read past the end.
    QVERIFY2(csv.split(QStringLiteral("\r\n")).value(1).startsWith(QStringLiteral("3,,3,25%,")),
             qPrintable(csv));
    const QString xls = csv_domande(r, {{}, true});
    QVERIFY2(xls.split(QStringLiteral("\r\n")).value(1).startsWith(QStringLiteral("3;;3;25%;")),
             qPrintable(xls));
    QVERIFY2(t.contains(QStringLiteral("-0,77")), qPrintable(t));
    QVERIFY2(t.contains(QStringLiteral("risposte sbagliate scelte: 2: 2, 1: 1")), qPrintable(t));
}

void TestClasse::rapporto_senza_tutte_le_domande()
{
    // A question nobody can tell apart (all right) has no discrimination and is not flagged.
    const QList<EsitoRegistrato> esiti = {
        esito(QStringLiteral("S1"), QStringLiteral("a"), 2, 3, {{2, 2}}, alle(9, 1)),
        esito(QStringLiteral("S2"), QStringLiteral("b"), 1, 2, {{1, 2}}, alle(9, 2)),
    };
    // S1 answered three questions and S2 two, and a result lists only the wrong answers. Whether a
    // question was right or never shown to S2 cannot be told, so facility and discrimination are
    // left without a value.
    const RapportoDomande r = rapporto_domande(esiti, 3, {});
    QVERIFY(!r.completo);
    for (const RapportoDomanda& d : r.domande) {
        QVERIFY(!d.facilita);
        QVERIFY(!d.discriminazione);
    }
    QVERIFY(tabella_domande(r).contains(QStringLiteral("Non tutti hanno avuto tutte")));

    const RapportoDomande tutti_giusti = rapporto_domande(
        {esito(QStringLiteral("S1"), QStringLiteral("a"), 2, 2, {}, alle(9, 1)),
         esito(QStringLiteral("S2"), QStringLiteral("b"), 1, 2, {{2, 1}}, alle(9, 2))},
        2, {});
    QVERIFY(tutti_giusti.completo);
    // Question 2, missed once, comes first, so question 1 is in second place.
    const RapportoDomanda& d1 = tutti_giusti.domande[1];
    QCOMPARE(d1.numero, 1);
    QCOMPARE(*d1.facilita, 1.0);
    // With everyone right the scores on the question do not vary, and the correlation would divide
    // by zero: it has no value, which is different from a value of 0.
    QVERIFY(!d1.discriminazione);
    QVERIFY(!d1.da_rivedere);
}

// Must hold: a rehearsal on the server's own PC (the client names the PC's network address and
// connects through the loopback) is not "da verificare"; two different PCs still are.
void TestClasse::una_prova_su_un_solo_pc()
{
    const QList<QHostAddress> propri{QHostAddress(QStringLiteral("127.0.0.1")),
                                     QHostAddress(QStringLiteral("::1")),
                                     QHostAddress(QStringLiteral("192.168.1.20")),
                                     QHostAddress(QStringLiteral("fe80::5054:ff:fe12:3456"))};
    // Makes a full-marks result and then sets the connection address apart from the one in the
    // message, as esito() takes a single address.
    const auto da = [](const QString& nome, const QString& messaggio, const QString& connessione) {
        EsitoRegistrato e = esito(nome, messaggio, 3, 3, {}, alle(9, 1));
        e.ip_connessione = connessione;
        return e;
    };
    const QList<EsitoRegistrato> esiti{
        da(QStringLiteral("Rossi Mario"), QStringLiteral("192.168.1.20"),
           QStringLiteral("127.0.0.1")),
        da(QStringLiteral("Bianchi Anna"), QStringLiteral("192.168.1.20"), QStringLiteral("::1")),
        da(QStringLiteral("Verdi Luca"), QStringLiteral("192.168.1.21"),
           QStringLiteral("192.168.1.22")),
        // The server's address written by a PC that connected from elsewhere.
        da(QStringLiteral("Neri Carla"), QStringLiteral("192.168.1.20"),
           QStringLiteral("192.168.1.23")),
        // Through the loopback, naming another PC.
        da(QStringLiteral("Gialli Ugo"), QStringLiteral("192.168.1.30"),
           QStringLiteral("127.0.0.1")),
    };
    // Holds the connection address of every result above, so the address in the message is the one
    // thing that can raise a warning here.
    const QSet<QString> scaricato{QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
                                  QStringLiteral("192.168.1.22"), QStringLiteral("192.168.1.23")};
    const QString diverso =
        QStringLiteral("indirizzo nel messaggio %1 diverso da quello della connessione %2");
    const QList<QStringList> avvisi = da_verificare(esiti, scaricato, propri);
    // One list of warnings for each result, in the same order; an empty list means nothing to
    // check.
    QCOMPARE(avvisi.size(), esiti.size());
    QCOMPARE(avvisi[0], QStringList());
    QCOMPARE(avvisi[1], QStringList());
    QCOMPARE(avvisi[2], QStringList{diverso.arg(QStringLiteral("192.168.1.21"),
                                                QStringLiteral("192.168.1.22"))});
    // An address of the server in the message is not enough, and neither is a loopback connection,
    // as the next case shows: both addresses must belong to the server's PC for the difference to
    // be ignored.
    QCOMPARE(avvisi[3], QStringList{diverso.arg(QStringLiteral("192.168.1.20"),
                                                QStringLiteral("192.168.1.23"))});
    QCOMPARE(avvisi[4],
             QStringList{diverso.arg(QStringLiteral("192.168.1.30"), QStringLiteral("127.0.0.1"))});
    // What a machine that is not the server's cannot tell: the rehearsal stays flagged.
    QCOMPARE(da_verificare(esiti, scaricato, {}).value(0),
             QStringList{diverso.arg(QStringLiteral("192.168.1.20"), QStringLiteral("127.0.0.1"))});

    // The same on this machine, with the addresses it has now.
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol) continue;
        const QList<EsitoRegistrato> qui{
            da(QStringLiteral("Rossi Mario"), a.toString(), QStringLiteral("127.0.0.1"))};
        // Called without the list of own addresses, so this checks what the function uses by
        // default.
        QCOMPARE(da_verificare(qui, {QStringLiteral("127.0.0.1")}).value(0), QStringList());
        return;
    }
    // A machine with no network still passes, since the checks on fixed addresses above have
    // already run; the line in the log says what was left out.
    qInfo("nessun indirizzo IPv4 oltre il loopback: la prova con gli indirizzi di questa "
          "macchina è saltata");
}

void TestClasse::testi_dal_questionario()
{
    const Questionario q = prepara_questionario(prova::questionario(), "qv7k2m9x4p");
    QVERIFY(!q.ha_errori());
    const QList<TestoDomanda> t = testi_domande(q);
    QCOMPARE(t.size(), 3);
    // Texts are stored by position, from 0, so t[1] belongs to question 2.
    QCOMPARE(t[1].testo, QStringLiteral("La capitale d'Italia è Milano?"));
    QCOMPARE(t[1].risposte, (QStringList{QStringLiteral("Sì"), QStringLiteral("No")}));
    QCOMPARE(t[2].risposte.size(), 4);

    const RapportoDomande r = rapporto_domande(
        {esito(QStringLiteral("S"), QStringLiteral("a"), 2, 3, {{2, 1}}, alle(9, 1))}, 3, t);
    // Question 2 is the one missed, so it leads the report. With the texts given, the table shows
    // the number of the answer, its words and how many chose it; without them it would show just
    // the number.
    QCOMPARE(r.domande[0].numero, 2);
    QVERIFY(tabella_domande(r).contains(QStringLiteral("1 «Sì»: 1")));
}

void TestClasse::csv_per_fogli_di_calcolo()
{
    // Two awkward names: one contains the separator of the Excel form, the other would run as a
    // formula if a spreadsheet opened it as typed.
    const QList<EsitoRegistrato> esiti = {
        esito(QStringLiteral("Rossi; Mario"), QStringLiteral("10.0.0.5"), 2, 3, {{2, 1}},
              alle(9, 30)),
        esito(QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("10.0.0.6"), 0, 3,
              {{1, 2}, {2, 1}, {3, 1}}, alle(9, 31)),
    };
    OpzioniViste o;
    // With a step of 0.5, 2 right out of 3 gives 6.5 in the mark column.
    o.scala.passo = 0.5;
    const QString rfc = csv_risultati(esiti, o);
    const QStringList righe = rfc.split(QStringLiteral("\r\n"));
    QCOMPARE(righe[0],
             QStringLiteral("ricevuto,nome,ip_messaggio,ip_connessione,esatte,totale,"
                            "punteggio,voto,domande_errate,risposte_date,questionario,"
                            "da_verificare,importato,nome_assegnato,uscite,secondi_fuori,"
                            "punteggio_originale,rettificato"));
    // Compared from the name onwards, as the first cell holds a local time that depends on the
    // machine. The semicolon needs no quotes where the comma separates, and decimals take a point.
    QVERIFY2(righe[1].endsWith(QStringLiteral(
                 ",Rossi; Mario,10.0.0.5,10.0.0.5,2,3,66.67,6.5,2,2:1,verifica.txt,,,,,,66.67,")),
             qPrintable(righe[1]));
    // The apostrophe in front keeps the cell from being read as a formula. The quotes inside are
    // doubled and the cell is enclosed in quotes, as CSV requires.
    QVERIFY2(righe[2].contains(QStringLiteral(",\"'=HYPERLINK(\"\"x\"\")\",")),
             qPrintable(righe[2]));

    o.excel = true;
    const QString xls = csv_risultati(esiti, o);
    // The byte order mark makes Excel read the file as UTF-8; mid(1) below removes it before the
    // cells are compared.
    QVERIFY(xls.startsWith(QChar(0xFEFF)));
    const QStringList righe_x = xls.mid(1).split(QStringLiteral("\r\n"));
    QVERIFY(righe_x[0].startsWith(QStringLiteral("ricevuto;nome;ip_messaggio;")));
    // Now the semicolon separates, so the first name needs quotes, and decimals take a comma.
    // Addresses and "2:1" are written as ="..." to stay text, while the single wrong question 2
    // stays a number.
    QVERIFY2(righe_x[1].endsWith(QStringLiteral(";\"Rossi; Mario\";=\"10.0.0.5\";=\"10.0.0.5\";2;3;"
                                                "66,67;6,5;2;=\"2:1\";verifica.txt;;;;;;66,67;")),
             qPrintable(righe_x[1]));
    // Quoting this cell is optional here for the reader of the test, so both spellings pass; the
    // apostrophe is required in either.
    QVERIFY(righe_x[2].contains(QStringLiteral(";'=HYPERLINK(\"\"x\"\");")) ||
            righe_x[2].contains(QStringLiteral(";\"'=HYPERLINK(\"\"x\"\")\";")));

    // A negative discrimination is a number, not a formula to neutralise.
    const RapportoDomande r = rapporto_domande(
        {esito(QStringLiteral("S1"), QStringLiteral("a"), 1, 2, {{1, 1}}, alle(9, 1)),
         esito(QStringLiteral("S2"), QStringLiteral("b"), 1, 2, {{2, 1}}, alle(9, 2)),
         esito(QStringLiteral("S3"), QStringLiteral("c"), 2, 2, {}, alle(9, 3))},
        2, {});
    const QString q = csv_domande(r, o);
    QVERIFY2(q.contains(QStringLiteral(";-0,50;sì;")), qPrintable(q));
    o.excel = false;
    QVERIFY2(csv_domande(r, o).contains(QStringLiteral(",-0.50,sì,")), qPrintable(q));
}

namespace {

// A CSV reader as a spreadsheet's: quoted cells, doubled quotes, the given separator.
QList<QStringList> leggi_csv(const QString& testo, QChar separatore)
{
    // Rows are added when their line break is met, so text after the last one is not returned, and
    // a file that ends with a line break gives no empty row at the end.
    QList<QStringList> righe;
    QStringList riga;
    QString cella;
    bool tra_virgolette = false;
    // Looks one character ahead and gives a null character past the end, which matches neither a
    // quote nor a line feed.
    const auto dopo = [&](qsizetype i) { return i + 1 < testo.size() ? testo[i + 1] : QChar(); };
    for (qsizetype i = 0; i < testo.size(); ++i) {
        const QChar c = testo[i];
        if (tra_virgolette) {
            // Inside quotes a doubled quote stands for one: it is added once and the second is
            // skipped. This must be tried before the single quote, which closes the cell.
            if (c == QLatin1Char('"') && dopo(i) == QLatin1Char('"')) {
                cella += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                tra_virgolette = false;
            } else {
                cella += c;
            }
        } else if (c == QLatin1Char('"') && cella.isEmpty()) {
            // A quote opens a quoted cell only at its start. In ="3:1" the cell already holds the
            // equals sign, so the quotes are kept as part of it and mostrata() can see them.
            tra_virgolette = true;
        } else if (c == separatore) {
            riga.append(cella);
            cella.clear();
        } else if (c == QLatin1Char('\r') && dopo(i) == QLatin1Char('\n')) {
            // The last cell has no separator after it, so it is added here before the row is
            // stored. A line break between quotes never gets this far: the first branch keeps it
            // as text.
            riga.append(cella);
            righe.append(riga);
            riga.clear();
            cella.clear();
            ++i;
        } else {
            cella += c;
        }
    }
    return righe;
}

// What the spreadsheet shows: a formula ="..." gives its text, as text.
QString mostrata(const QString& cella)
{
    if (cella.startsWith(QStringLiteral("=\"")) && cella.endsWith(QLatin1Char('"')))
        return cella.mid(2).chopped(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return cella;
}

} // namespace

void TestClasse::celle_per_excel_data()
{
    // One cell per row: the result to write, the column to look at, the cell as it stands in the
    // file once the CSV quoting is undone, and the text a person then sees.
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QList<RispostaErrata>>("errate");
    QTest::addColumn<QString>("colonna");
    QTest::addColumn<QString>("scritta"); // the cell in the file
    QTest::addColumn<QString>("mostrata");
    const QString ip = QStringLiteral("10.0.0.5");
    const QString nome = QStringLiteral("Rossi Mario");
    // One wrong answer out of three leaves 2 right, hence the 66,67 and the 2 expected further
    // down.
    const QList<RispostaErrata> una{{3, 1}};
    const QList<RispostaErrata> due{{3, 1}, {5, 2}};
    // Read by Excel or Calc as a time, a date, a number or a truth value if left plain.
    QTest::newRow("una risposta: un'ora") << nome << ip << una << "risposte_date"
                                          << "=\"3:1\""
                                          << "3:1";
    QTest::newRow("due risposte") << nome << ip << due << "risposte_date"
                                  << "=\"3:1 5:2\""
                                  << "3:1 5:2";
    QTest::newRow("due domande: un numero") << nome << ip << due << "domande_errate"
                                            << "=\"3 5\""
                                            << "3 5";
    // The expected text is computed with ora_locale(), so the row holds in any time zone.
    QTest::newRow("data e ora") << nome << ip << una << "ricevuto"
                                << QStringLiteral("=\"%1\"").arg(ora_locale(alle(9, 30)))
                                << ora_locale(alle(9, 30));
    QTest::newRow("indirizzo") << nome << ip << una << "ip_messaggio"
                               << "=\"10.0.0.5\""
                               << "10.0.0.5";
    // "Vero" is the Italian word for true, which a spreadsheet set up for Italy would turn into a
    // truth value.
    QTest::newRow("nome come un valore di verità") << QStringLiteral("Vero") << ip << una << "nome"
                                                   << "=\"Vero\""
                                                   << "Vero";
    QTest::newRow("nome che comincia con una cifra") << QStringLiteral("3 A") << ip << una << "nome"
                                                     << "=\"3 A\""
                                                     << "3 A";
    // Numbers stay numbers; names stay as they are; a formula typed as a name stays inert.
    QTest::newRow("una domanda sola") << nome << ip << una << "domande_errate"
                                      << "3"
                                      << "3";
    QTest::newRow("punteggio") << nome << ip << una << "punteggio"
                               << "66,67"
                               << "66,67";
    QTest::newRow("esatte") << nome << ip << una << "esatte"
                            << "2"
                            << "2";
    QTest::newRow("nome") << nome << ip << una << "nome"
                          << "Rossi Mario"
                          << "Rossi Mario";
    // The apostrophe is part of the cell and stays visible, unlike the ="..." form, which shows
    // its content alone.
    QTest::newRow("formula come nome") << QStringLiteral("=1+1") << ip << una << "nome"
                                       << "'=1+1"
                                       << "'=1+1";
}

// Must hold: in --excel every cell that Excel or Calc set up for Italy would turn into a time,
// a date or a number is written so that both keep the text as written; numbers stay numbers.
void TestClasse::celle_per_excel()
{
    QFETCH(QString, nome);
    QFETCH(QString, ip);
    QFETCH(QList<RispostaErrata>, errate);
    QFETCH(QString, colonna);
    QFETCH(QString, scritta);
    QFETCH(QString, mostrata);
    // The right answers are counted from the wrong ones, so the three numbers of the result agree.
    EsitoRegistrato e = esito(nome, ip, 3 - int(errate.size()), 3, errate, alle(9, 30));
    e.ip_messaggio = ip;
    OpzioniViste o;
    o.excel = true;
    const QString testo = csv_risultati({e}, o);
    // Skips the byte order mark; left in, it would stick to the first header and the column
    // "ricevuto" would not be found.
    const QList<QStringList> righe = leggi_csv(testo.mid(1), QLatin1Char(';'));
    QCOMPARE(righe.size(), 2);
    // The column is found by its header, so the test does not depend on where it sits. The same
    // position serves for the plain CSV below, which has the same columns.
    const qsizetype i = righe[0].indexOf(colonna);
    QVERIFY(i >= 0);
    QCOMPARE(righe[1][i], scritta);
    // The leading colons reach the function, as the variable fetched above has the same name and
    // hides it.
    QCOMPARE(::mostrata(righe[1][i]), mostrata);
    // The plain CSV is for scripts: always as it is.
    o.excel = false;
    const QList<QStringList> rfc = leggi_csv(csv_risultati({e}, o), QLatin1Char(','));
    // The plain file has the text without the ="..." form, so it must equal what the spreadsheet
    // shows. The score is left out because it changes decimal sign: 66.67 here, 66,67 there.
    if (colonna != QStringLiteral("punteggio")) QCOMPARE(rfc[1][i], mostrata);
}

void TestClasse::migrazione_degli_scaricamenti()
{
    QTemporaryDir cartella;
    const QString percorso = cartella.filePath(QStringLiteral("vecchio.sqlite"));
    {
        // A results file of the first schema, with one download.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        // The connection lives in a block of its own: removeDatabase() must be called when no
        // database or query object uses it any more, and the closing brace destroys both.
        db.setDatabaseName(percorso);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE esiti (id INTEGER PRIMARY KEY, ricevuto TEXT NOT NULL, questionario TEXT "
            "NOT NULL, nome TEXT NOT NULL, ip_messaggio TEXT NOT NULL, ip_connessione TEXT NOT "
            "NULL, esatte INTEGER NOT NULL, totale INTEGER NOT NULL)")));
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE risposte_errate (esito INTEGER NOT NULL, ordine INTEGER NOT NULL, "
            "domanda INTEGER NOT NULL, risposta INTEGER NOT NULL, PRIMARY KEY (esito, ordine))")));
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE scartati (id INTEGER PRIMARY KEY, ricevuto TEXT NOT NULL, "
            "ip_connessione TEXT NOT NULL, motivo TEXT NOT NULL, contenuto BLOB NOT NULL)")));
        // This table has no column for the port, which the archive now stores: that is the
        // difference the migration has to bridge.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE scaricamenti (id INTEGER PRIMARY KEY, momento "
                                      "TEXT NOT NULL, indirizzo TEXT NOT NULL, kill INTEGER NOT "
                                      "NULL)")));
        // Moments are stored as UTC text with milliseconds; this one must be read back as alle(9,
        // 0).
        QVERIFY(q.exec(QStringLiteral("INSERT INTO scaricamenti (momento, indirizzo, kill) VALUES "
                                      "('2024-05-06T09:00:00.000Z', '10.0.0.5', 0)")));
        // The number SQLite keeps in the file for the program's own use, here set to mark the old
        // schema.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=1")));
        // Ends the last statement before the file is closed, so that nothing holds it when the
        // archive opens it.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    QString errore;
    ArchivioEsiti a;
    QVERIFY2(a.apri(percorso, Sincronia::Normale, true, errore), qPrintable(errore));
    // Writing a download with a port proves that the old table now takes one.
    QVERIFY2(
        a.registra_scaricamenti({{alle(9, 5), QStringLiteral("10.0.0.5"), false, 51234}}, errore),
        qPrintable(errore));
    QList<Scaricamento> letti;
    QVERIFY2(a.leggi_scaricamenti(letti, errore), qPrintable(errore));
    QCOMPARE(letti.size(), 2);
    QCOMPARE(letti[0].momento, alle(9, 0));
    // The row from before the migration keeps its moment and address and reads as port 0, meaning
    // that none was recorded.
    QCOMPARE(letti[0].porta, quint16(0));
    QCOMPARE(letti[1].porta, quint16(51234));
    // The per-address query still answers.
    QList<InAttesa> attesa;
    QVERIFY2(a.leggi_in_attesa(attesa, errore), qPrintable(errore));
    // Two downloads from one address and no delivery give a single entry, with the later moment of
    // the two, 9:05.
    QCOMPARE(attesa.size(), 1);
    QCOMPARE(attesa[0].ultimo_scaricamento, alle(9, 5));
}

void TestClasse::letture_incrementali()
{
    QTemporaryDir cartella;
    QString errore;
    ArchivioEsiti scrive;
    ArchivioEsiti legge;
    const QString percorso = cartella.filePath(QStringLiteral("r.sqlite"));
    // The writer comes first: the folder is new, and the second archive opens the file this one
    // has made.
    QVERIFY(scrive.apri(percorso, Sincronia::Normale, false, errore));
    QVERIFY(legge.apri(percorso, Sincronia::Normale, true, errore));
    QVERIFY(scrive.registra_esiti(
        {esito(QStringLiteral("A"), QStringLiteral("10.0.0.5"), 1, 3, {{3, 2}, {1, 4}}, alle(9, 1)),
         esito(QStringLiteral("B"), QStringLiteral("10.0.0.6"), 3, 3, {}, alle(9, 2))},
        errore));
    QVERIFY(
        scrive.registra_scaricamenti({{alle(9, 0), QStringLiteral("10.0.0.5"), false, 7}}, errore));
    QVERIFY(scrive.registra_scartati(
        {{alle(9, 3), QStringLiteral("10.0.0.7"), QStringLiteral("motivo"), "************x"}},
        errore));

    // The mark starts out blank, so the first reading returns everything. Each reading adds to the
    // lists and moves the mark forward, so the same mark and the same lists must be passed every
    // time.
    DatiRaccolti d;
    ArchivioEsiti::Segno segno;
    QVERIFY2(legge.leggi_aggiunte(segno, d.esiti, d.scartati, d.scaricamenti, errore),
             qPrintable(errore));
    QCOMPARE(d.esiti.size(), 2);
    // The wrong answers come back in the order they were given, question 3 before question 1, not
    // sorted by number.
    QCOMPARE(d.esiti[0].errate, (QList<RispostaErrata>{{3, 2}, {1, 4}}));
    // A result with no wrong answers has no rows in their table and must still be returned, with
    // an empty list.
    QVERIFY(d.esiti[1].errate.isEmpty());
    QCOMPARE(d.esiti[1].ricevuto, alle(9, 2));
    QCOMPARE(d.scaricamenti.size(), 1);
    QCOMPARE(d.scaricamenti[0].porta, quint16(7));
    QCOMPARE(d.scartati.size(), 1);
    QCOMPARE(d.scartati[0].motivo, QStringLiteral("motivo"));

    // Only what came since: each row is read once.
    QVERIFY(scrive.registra_esiti(
        {esito(QStringLiteral("C"), QStringLiteral("10.0.0.5"), 2, 3, {{2, 1}}, alle(9, 4))},
        errore));
    // Same mark and same lists as before. Had the mark not moved, the first two results would be
    // added again and the count would be 5 instead of 3.
    QVERIFY(legge.leggi_aggiunte(segno, d.esiti, d.scartati, d.scaricamenti, errore));
    QCOMPARE(d.esiti.size(), 3);
    QCOMPARE(d.esiti[2].nome, QStringLiteral("C"));
    // The new result gets its own wrong answers, and the lists with nothing new stay at one entry
    // each.
    QCOMPARE(d.esiti[2].errate, (QList<RispostaErrata>{{2, 1}}));
    QCOMPARE(d.scaricamenti.size(), 1);
    QCOMPARE(d.scartati.size(), 1);
}

// Runs the tests with a core application, so no display is needed. The include that follows is
// required because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestClasse)
#include "test_classe.moc"
