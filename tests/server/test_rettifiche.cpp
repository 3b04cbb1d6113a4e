// The teacher's corrections of the keys after the test: scores recomputed from what was
// delivered, the per-question report and the views counting them, and `results --regrade` run
// as the teacher runs it (preview, --apply, undo, refusals).

#include "cromo.h"
#include "esito_prova.h"
#include "questionario_prova.h"

#include "core/impostazioni.h"
#include "server/comandi/comandi_classe.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"
#include "server/esiti/rettifiche.h"
#include "server/esiti/uscita_centrale.h"
#include "server/rapporti/anteprima_rettifiche.h"
#include "server/rapporti/classe.h"
#include "server/rapporti/viste_classe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// prova::questionario(): three questions of 3, 2 and 4 answers, keys A, B and C.
const QList<DatiDomanda> domande_prova = {{3, 1}, {2, 2}, {4, 3}};

// A fixed moment in UTC, so that times written and read back compare equal wherever the tests run.
// The deliveries follow one second apart and the corrections one hour later.
const QDateTime alle = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// Anna all right; Bruno chose B for question 1; Carla chose C for 1 and A for 3; Dario
// all wrong (B, A, D).
QList<EsitoRegistrato> classe_prova()
{
    // In each result the wrong answers listed are as many as the total less the right ones. The
    // order also matters: the tests refer to Anna, Bruno, Carla and Dario by the positions 0 to 3.
    return {esito(QStringLiteral("Anna"), QStringLiteral("10.0.0.1"), 3, 3, {}, alle),
            esito(QStringLiteral("Bruno"), QStringLiteral("10.0.0.2"), 2, 3, {{1, 2}},
                  alle.addSecs(1)),
            esito(QStringLiteral("Carla"), QStringLiteral("10.0.0.3"), 1, 3, {{1, 3}, {3, 1}},
                  alle.addSecs(2)),
            esito(QStringLiteral("Dario"), QStringLiteral("10.0.0.4"), 0, 3,
                  {{1, 2}, {2, 1}, {3, 4}}, alle.addSecs(3))};
}

// Builds a correction from the text the teacher would type. A text that is refused gives only a
// warning here, so a mistake in a test's own data shows up as that warning followed by a failed
// comparison.
RettificaDomanda ordine(const QString& valore)
{
    RettificaDomanda r;
    QString errore;
    if (!leggi_rettifica(valore, domande_prova, r, errore)) qWarning() << errore;
    r.quando = alle.addSecs(3600);
    return r;
}

// All the corrections get the same time from ordine, so only their place in the list tells which
// one came later.
QList<RettificaDomanda> ordini(const QStringList& valori)
{
    QList<RettificaDomanda> r;
    for (const QString& v : valori)
        r.append(ordine(v));
    return r;
}

} // namespace

// One temporary folder serves all the tests, unlike a folder per test. Tests that write therefore
// use file names of their own or start from nuovo_file_risultati, which recreates the shared
// results file.
class TestRettifiche : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void ricalcolo_data();
    void ricalcolo();
    void ricalcolo_ripetuto_dalla_consegna();
    void valori_rifiutati_data();
    void valori_rifiutati();
    void rapporto_per_domanda();
    void viste_con_punteggio_originale();
    void conservate_nel_file();
    void anteprima_poi_apply_poi_annullo();
    void rifiuti_del_comando_data();
    void rifiuti_del_comando();
    void dati_della_pagina();
    void chiavi_ricordate_da_serve();
    void pagina_anteprima_e_conferma();

  private:
    struct Uscita
    {
        // Stays -1 when the program does not start, does not finish in time or crashes, so it
        // cannot be taken for one of the exit codes the tests expect.
        int codice = -1;
        QString out;
        QString err;
    };
    Uscita esegui(const QStringList& argomenti);
    QString percorso(const QString& nome) const { return cartella_.filePath(nome); }
    void nuovo_file_risultati();

    QTemporaryDir cartella_;
};

// Runs once before all the tests. verifica.txt is the questionnaire of the class; altra.txt, with
// one question of two answers, exists to be refused as belonging to another test.
void TestRettifiche::initTestCase()
{
    QVERIFY(cartella_.isValid());
    QFile f(percorso(QStringLiteral("verifica.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(prova::questionario());
    f.close();
    QFile altro(percorso(QStringLiteral("altra.txt")));
    QVERIFY(altro.open(QIODevice::WriteOnly));
    altro.write(prova::testata() +
                prova::domanda("Domanda 1", {"Un'altra verifica"}, {"x", "y"}, "1"));
}

void TestRettifiche::ricalcolo_data()
{
    // The corrections in the order in which they were recorded, before rettifiche_in_vigore
    // reduces them to those that count.
    QTest::addColumn<QStringList>("storia");
    // Right answers and total of Anna, Bruno, Carla, Dario afterwards.
    QTest::addColumn<QList<int>>("esatte");
    QTest::addColumn<QList<int>>("totali");
    // The question-1 answer listed as wrong for Anna afterwards (0: none).
    QTest::addColumn<int>("errata_anna");

    // Anna chose the old key A and loses the point; Bruno chose the new one and gains it.
    QTest::newRow("chiave nuova") << QStringList{QStringLiteral("1=B")}
                                  << QList<int>{2, 3, 1, 1} << QList<int>{3, 3, 3, 3} << 1;
    // Anna keeps her point with A and Bruno gains one with B. Carla chose C and stays at 1; Dario
    // chose B and rises to 1.
    QTest::newRow("due chiavi giuste")
        << QStringList{QStringLiteral("1=A,B")} << QList<int>{3, 3, 1, 1}
        << QList<int>{3, 3, 3, 3} << 0;
    // Whoever missed question 1 gains a point, whatever was chosen: Bruno 2 to 3, Carla 1 to 2,
    // Dario 0 to 1. The total stays 3, unlike with an annulled question.
    QTest::newRow("punto a tutti") << QStringList{QStringLiteral("1=tutti")}
                                   << QList<int>{3, 3, 2, 1} << QList<int>{3, 3, 3, 3} << 0;
    // Out of the total for everybody: Anna 2/2, Carla keeps only question 2.
    QTest::newRow("annullata") << QStringList{QStringLiteral("3=annullata")}
                               << QList<int>{2, 1, 1, 0} << QList<int>{2, 2, 2, 2} << 0;
    // Question 3 leaves the total and question 1 is judged by B. Anna and Carla keep only question
    // 2, Bruno has both, and Dario has question 1 alone.
    QTest::newRow("più domande insieme")
        << QStringList{QStringLiteral("1=B"), QStringLiteral("3=annullata")}
        << QList<int>{1, 2, 1, 1} << QList<int>{2, 2, 2, 2} << 1;
    // An empty value withdraws the earlier correction of the same question, so everybody is back
    // at the delivered score.
    QTest::newRow("tolta") << QStringList{QStringLiteral("1=B"), QStringLiteral("1=")}
                           << QList<int>{3, 2, 1, 0} << QList<int>{3, 3, 3, 3} << 0;
    // The later correction takes the place of the earlier one and is not added to it. Anna chose
    // A, which 1=B alone would count as wrong, and yet she keeps 3.
    QTest::newRow("sostituita dall'ultima")
        << QStringList{QStringLiteral("1=B"), QStringLiteral("1=tutti")} << QList<int>{3, 3, 2, 1}
        << QList<int>{3, 3, 3, 3} << 0;
    // B already is the key of question 2. The correction is valid but changes nobody, so no result
    // may be marked as corrected.
    QTest::newRow("chiave di sempre") << QStringList{QStringLiteral("2=B")}
                                      << QList<int>{3, 2, 1, 0} << QList<int>{3, 3, 3, 3} << 0;
}

void TestRettifiche::ricalcolo()
{
    QFETCH(QStringList, storia);
    QFETCH(QList<int>, esatte);
    QFETCH(QList<int>, totali);
    QFETCH(int, errata_anna);
    const QList<EsitoRegistrato> consegnati = classe_prova();
    // A second copy is rescored in place, while consegnati keeps the delivered scores to compare
    // with.
    QList<EsitoRegistrato> esiti = consegnati;
    applica_rettifiche(esiti, rettifiche_in_vigore(ordini(storia)));
    for (int i = 0; i < esiti.size(); ++i) {
        QCOMPARE(esiti[i].esatte, esatte[i]);
        QCOMPARE(esiti[i].totale, totali[i]);
        // Changed results keep what was delivered beside them; the others carry nothing.
        const bool cambiato = esatte[i] != consegnati[i].esatte || totali[i] != consegnati[i].totale;
        // The mark depends on the outcome and not on the presence of a correction: with 1=B Carla
        // stays at 1/3 and is not marked.
        QCOMPARE(esiti[i].rettificato(), cambiato);
        if (cambiato) {
            QCOMPARE(esiti[i].consegnato->esatte, consegnati[i].esatte);
            QCOMPARE(esiti[i].consegnato->totale, consegnati[i].totale);
            QCOMPARE(esiti[i].consegnato->errate, consegnati[i].errate);
        }
        // The wrong answers agree with the score.
        QCOMPARE(esiti[i].totale - esiti[i].esatte, int(esiti[i].errate.size()));
    }
    // A delivery lists only wrong answers, so what Anna chose for question 1 is nowhere in hers.
    // Under 1=B the calculation has to work it out from the original key: a question not listed
    // was answered with the key, here A, and must now appear as a wrong answer 1.
    int anna = 0;
    for (const RispostaErrata& r : std::as_const(esiti[0].errate))
        if (r.domanda == 1) anna = r.risposta;
    QCOMPARE(anna, errata_anna);

    // The preview lists exactly the results that change, with both scores.
    const QList<CambioEsito> cambi = anteprima_rettifiche(consegnati, {}, rettifiche_in_vigore(ordini(storia)));
    int attesi = 0;
    // The conditional applies to the whole comparison joined by the or, so a result counts once
    // even when both score and total change.
    for (int i = 0; i < consegnati.size(); ++i)
        attesi += esatte[i] != consegnati[i].esatte || totali[i] != consegnati[i].totale ? 1 : 0;
    QCOMPARE(int(cambi.size()), attesi);
    for (const CambioEsito& c : cambi) {
        // c.esito is a position in the list given to the preview, and so it also indexes the
        // expected values of the row.
        QCOMPARE(c.esatte_prima, consegnati[c.esito].esatte);
        QCOMPARE(c.esatte_dopo, esatte[c.esito]);
        QCOMPARE(c.totale_dopo, totali[c.esito]);
    }
}

// After the first pass the list holds recomputed scores, and the second must not start from them.
// Each pass goes back to the delivery kept beside the result, so applying the same corrections
// twice gives what one application gives.
void TestRettifiche::ricalcolo_ripetuto_dalla_consegna()
{
    // The live page applies the corrections in force to the same list at every request.
    QList<EsitoRegistrato> esiti = classe_prova();
    applica_rettifiche(esiti, rettifiche_in_vigore(ordini({QStringLiteral("1=B")})));
    applica_rettifiche(esiti, rettifiche_in_vigore(ordini({QStringLiteral("1=B")})));
    QCOMPARE(esiti[0].esatte, 2);
    QCOMPARE(esiti[1].esatte, 3);
    // With no corrections in force the delivered score and the delivered wrong answers return, and
    // the mark goes away.
    applica_rettifiche(esiti, {});
    for (int i = 0; i < esiti.size(); ++i) {
        QCOMPARE(esiti[i].esatte, classe_prova()[i].esatte);
        QCOMPARE(esiti[i].errate, classe_prova()[i].errate);
        QVERIFY(!esiti[i].rettificato());
    }
}

// The messages are part of what is tested, since the teacher reads them. The questions have 3, 2
// and 4 answers, and the limits named in the messages follow from that.
void TestRettifiche::valori_rifiutati_data()
{
    QTest::addColumn<QString>("valore");
    QTest::addColumn<QString>("messaggio");
    QTest::newRow("domanda zero") << "0=A" << "la domanda 0 non esiste: il questionario ha 3 domande";
    QTest::newRow("domanda oltre") << "4=A" << "la domanda 4 non esiste: il questionario ha 3 domande";
    // F is not recognised as an answer at all, whereas the C of the next row is a valid letter
    // that question 2 does not reach; the second message can therefore name the range.
    QTest::newRow("lettera che non esiste") << "1=F" << "domanda 1: la risposta \"F\" non esiste";
    QTest::newRow("lettera oltre le risposte")
        << "2=C" << "domanda 2: la risposta C non c'è, la domanda ha 2 risposte (da A a B)";
    // A alone would be accepted. One letter out of range refuses the whole correction, so half of
    // it is never taken.
    QTest::newRow("una delle due oltre")
        << "1=A,D" << "domanda 1: la risposta D non c'è, la domanda ha 3 risposte (da A a C)";
    QTest::newRow("parola") << "1=nessuno" << "domanda 1: la risposta \"nessuno\" non esiste";
    QTest::newRow("senza uguale") << "1" << "--regrade vuole DOMANDA=CORREZIONE";
    QTest::newRow("senza numero") << "x=A" << "--regrade vuole DOMANDA=CORREZIONE";
}

// Checks the refusal of the row and then, with the same variables, some accepted values, which
// also shows that a refusal does not spoil the next reading.
void TestRettifiche::valori_rifiutati()
{
    QFETCH(QString, valore);
    QFETCH(QString, messaggio);
    RettificaDomanda r;
    QString errore;
    QVERIFY(!leggi_rettifica(valore, domande_prova, r, errore));
    // Only the beginning is compared, so the message may go on with further advice.
    QVERIFY2(errore.startsWith(messaggio), qPrintable(errore));

    // And what is taken, as it is recorded.
    QVERIFY(leggi_rettifica(QStringLiteral("3=d, a"), domande_prova, r, errore));
    QCOMPARE(r.tipo, TipoRettifica::Chiave);
    // Typed in lower case, with a space and in reverse order, "d, a" is recorded as the sorted
    // numbers 1 and 4 and written back as "A,D".
    QCOMPARE(r.chiavi, (QList<int>{1, 4}));
    // The key of the questionnaire is recorded with the correction, here C, that is 3, although
    // neither of the new keys is C.
    QCOMPARE(r.chiave_originale, 3);
    QCOMPARE(valore_rettifica(r), QStringLiteral("A,D"));
    QVERIFY(leggi_rettifica(QStringLiteral("2=Annullata"), domande_prova, r, errore));
    QCOMPARE(r.tipo, TipoRettifica::Annullata);
    // Nothing after the equals sign is a value of its own: it means that the correction is
    // withdrawn.
    QVERIFY(leggi_rettifica(QStringLiteral("2="), domande_prova, r, errore));
    QCOMPARE(r.tipo, TipoRettifica::Rimossa);
}

void TestRettifiche::rapporto_per_domanda()
{
    QList<EsitoRegistrato> esiti = classe_prova();
    const QMap<int, RettificaDomanda> in_vigore =
        rettifiche_in_vigore(ordini({QStringLiteral("1=B"), QStringLiteral("3=annullata")}));
    // The results are recomputed first and the report is made from them. The same corrections go
    // to the report as well, which labels the questions with them.
    applica_rettifiche(esiti, in_vigore);
    const RapportoDomande r = rapporto_domande(esiti, 3, {}, in_vigore);
    // Every student was still asked every question.
    QVERIFY(r.completo);
    // Indexed by question number, so the checks do not depend on the order in which the report
    // lists the questions.
    QMap<int, RapportoDomanda> per_numero;
    for (const RapportoDomanda& d : r.domande)
        per_numero.insert(d.numero, d);
    // Question 1 under key B: Bruno and Dario right; Anna's A and Carla's C are the wrong ones.
    QCOMPARE(per_numero[1].rettifica, QStringLiteral("rettificata"));
    QCOMPARE(per_numero[1].correzione, QStringLiteral("B"));
    QCOMPARE(per_numero[1].errate, 2);
    // 2 of the 4 students are right under the new key, 2 / 4 = 0.5.
    QCOMPARE(*per_numero[1].facilita, 0.5);
    // Pairs of answer and number of students: A once and C once. Anna's A was right when she
    // delivered it, so it can be counted here only because the recalculation added it to her wrong
    // answers.
    QCOMPARE(per_numero[1].scelte_errate, (QList<std::pair<int, int>>{{1, 1}, {3, 1}}));
    QVERIFY(per_numero[1].discriminazione.has_value());
    // Annulled: counted for nobody.
    QCOMPARE(per_numero[3].rettifica, QStringLiteral("annullata"));
    QCOMPARE(per_numero[3].errate, 0);
    // No value at all, which differs from 0: a facility of 0 would say that everybody got it
    // wrong.
    QVERIFY(!per_numero[3].facilita);
    QVERIFY(!per_numero[3].discriminazione);
    QVERIFY(per_numero[2].rettifica.isEmpty());
    // Only Dario missed question 2, so 3 / 4 = 0.75. Corrections to the other questions leave it
    // alone.
    QCOMPARE(*per_numero[2].facilita, 0.75);

    const QString tabella = tabella_domande(r);
    QVERIFY2(tabella.contains(QStringLiteral("[rettificata: B]")), qPrintable(tabella));
    QVERIFY2(tabella.contains(QStringLiteral("[annullata]")), qPrintable(tabella));
    QVERIFY(csv_domande(r, {}).startsWith(
        QStringLiteral("domanda,testo,errate,facilita,discriminazione,da_rivedere,"
                       "risposte_errate_scelte,rettifica\r\n")));
}

void TestRettifiche::viste_con_punteggio_originale()
{
    DatiRaccolti dati;
    dati.esiti = classe_prova();
    dati.rettifiche = rettifiche_in_vigore(ordini({QStringLiteral("3=annullata")}));
    applica_rettifiche(dati.esiti, dati.rettifiche);
    OpzioniViste o;
    const QStringList csv = csv_risultati(dati.esiti, o).split(QStringLiteral("\r\n"));
    QVERIFY(csv[0].endsWith(QStringLiteral(",punteggio_originale,rettificato")));
    // Anna: 2/2 with the void question out of the total is a full mark; she delivered 3/3.
    QVERIFY2(csv[1].contains(QStringLiteral(",2,2,100.00,10,")), qPrintable(csv[1]));
    // The percentage is 100 both before and after, yet the row is marked: the score went from 3/3
    // to 2/2, and a changed total is enough.
    QVERIFY2(csv[1].endsWith(QStringLiteral(",100.00,sì")), qPrintable(csv[1]));
    // Dario 0/2, delivered 0/3: changed all the same.
    QVERIFY2(csv[4].endsWith(QStringLiteral(",0.00,sì")), qPrintable(csv[4]));
    // Bruno 1/2 = 5, delivered 2/3.
    QVERIFY2(csv[2].contains(QStringLiteral(",1,2,50.00,5,")), qPrintable(csv[2]));
    // Delivered 2/3, hence 66.67 in the column of the original score, beside the 50.00 of the
    // recomputed 1/2.
    QVERIFY2(csv[2].endsWith(QStringLiteral(",66.67,sì")), qPrintable(csv[2]));

    // From here on the fields are separated by semicolons and the decimals by a comma; otherwise
    // the comma of 66,67 would split the number into two columns. The class file below uses the
    // same options.
    o.excel = true;
    QVERIFY(csv_risultati(dati.esiti, o).contains(QStringLiteral(";66,67;sì\r\n")));

    const QString tabella = tabella_risultati(dati, {});
    QVERIFY2(tabella.contains(QStringLiteral("rettificato (consegnato 2/3, 66,67)")),
             qPrintable(tabella));
    // All 4 results count as corrected, including those whose percentage did not move, because the
    // annulled question lowered every total from 3 to 2.
    QVERIFY2(tabella.contains(QStringLiteral("Chiavi corrette dopo la prova: 3=annullata; "
                                             "risultati rettificati: 4")),
             qPrintable(tabella));

    ElencoClasse elenco;
    // The same names as in the deliveries, so that each student on the roll has a result to be
    // matched with.
    elenco.studenti = {QStringLiteral("Anna"), QStringLiteral("Bruno"), QStringLiteral("Carla"),
                       QStringLiteral("Dario")};
    const SituazioneClasse s = situazione_classe(elenco, dati.esiti, {});
    // Still with the Excel options set above, hence the semicolons and decimal commas expected in
    // these lines.
    const QStringList classe = csv_classe(s, dati.esiti, o).split(QStringLiteral("\r\n"));
    QVERIFY(classe[0].endsWith(QStringLiteral(";punteggio_originale;rettificato")));
    QVERIFY2(classe[1].contains(QStringLiteral(";2;2;100,00;10;")), qPrintable(classe[1]));
    QVERIFY2(classe[1].endsWith(QStringLiteral(";100,00;sì")), qPrintable(classe[1]));
    QVERIFY(tabella_classe(s, dati, {}).contains(QStringLiteral("rettificato (consegnato 3/3")));
}

// Follows corrections through the results file: written, read back by a newly opened archive, and
// then offered by the outbox until marked as sent.
void TestRettifiche::conservate_nel_file()
{
    const QString file = percorso(QStringLiteral("conservate.sqlite"));
    // A correction with two keys and a withdrawal. The withdrawal too is recorded as an entry of
    // its own, as the reading below confirms.
    QList<RettificaDomanda> scritte = ordini({QStringLiteral("1=A,B"), QStringLiteral("2=")});
    scritte[0].chi = QStringLiteral("prof. Neri");
    scritte[0].da_dove = QStringLiteral("riga di comando su lab3");
    scritte[0].motivo = QStringLiteral("due risposte giuste");
    scritte[0].impronta_questionario = QStringLiteral("ab12");
    {
        // Lives in its own block, so it is destroyed before the file is opened again and the
        // values below come from the file and not from this object.
        ArchivioEsiti a;
        QString errore;
        QVERIFY2(a.apri(file, Sincronia::Normale, false, errore), qPrintable(errore));
        QVERIFY2(a.registra_esiti(classe_prova(), errore), qPrintable(errore));
        QVERIFY2(a.registra_rettifiche(scritte, errore), qPrintable(errore));
    }
    ArchivioEsiti a;
    QString errore;
    QVERIFY2(a.apri(file, Sincronia::Normale, true, errore), qPrintable(errore));
    QList<RettificaDomanda> lette;
    QVERIFY2(a.leggi_rettifiche(lette, errore), qPrintable(errore));
    QCOMPARE(lette.size(), 2);
    QCOMPARE(lette[0].tipo, TipoRettifica::Chiave);
    QCOMPARE(lette[0].chiavi, (QList<int>{1, 2}));
    QCOMPARE(lette[0].chiave_originale, 1);
    QCOMPARE(lette[0].chi, scritte[0].chi);
    QCOMPARE(lette[0].da_dove, scritte[0].da_dove);
    QCOMPARE(lette[0].motivo, scritte[0].motivo);
    QCOMPARE(lette[0].quando, scritte[0].quando);
    QCOMPARE(lette[0].impronta_questionario, QStringLiteral("ab12"));
    // The test never sets this field, so it is assigned on the way into the file. The comparison
    // further down requires it to differ between the two corrections, since it tells them apart
    // when they are sent.
    QCOMPARE(lette[0].chiave_centrale.size(), 32);
    QCOMPARE(lette[1].tipo, TipoRettifica::Rimossa);
    QCOMPARE(lette[1].domanda, 2);
    QVERIFY(lette[0].chiave_centrale != lette[1].chiave_centrale);
    // The deliveries stay as they came.
    QList<EsitoRegistrato> esiti;
    QVERIFY2(a.leggi_esiti(esiti, errore), qPrintable(errore));
    // Recording corrections must not touch the delivered scores: every later calculation starts
    // from them, and a withdrawal could not restore a score that had been overwritten.
    for (int i = 0; i < esiti.size(); ++i) {
        QCOMPARE(esiti[i].esatte, classe_prova()[i].esatte);
        QCOMPARE(esiti[i].errate, classe_prova()[i].errate);
    }
    // The outbox sends both, once.
    UscitaCentrale u(QStringLiteral("prova-uscita-rettifiche"));
    QVERIFY2(u.apri(file, errore), qPrintable(errore));
    QList<RettificaDomanda> da_inviare;
    QVERIFY2(u.leggi_rettifiche(10, da_inviare, errore), qPrintable(errore));
    QCOMPARE(da_inviare.size(), 2);
    // Marks only the first of the two, so that the next reading shows the mark applies to single
    // corrections and not to the whole batch.
    QVERIFY2(u.segna_rettifiche_inviate(da_inviare.mid(0, 1), errore), qPrintable(errore));
    // Emptied, so that the size checked below counts only what the second reading returned.
    da_inviare.clear();
    QVERIFY2(u.leggi_rettifiche(10, da_inviare, errore), qPrintable(errore));
    QCOMPARE(da_inviare.size(), 1);
    QCOMPARE(da_inviare[0].chiave_centrale, lette[1].chiave_centrale);
}

// Runs the real program with the subcommand results and waits for it to end. It starts in the
// shared folder, so relative names such as altra.txt refer to the files made by the tests.
TestRettifiche::Uscita TestRettifiche::esegui(const QStringList& argomenti)
{
    QProcess p;
    p.setWorkingDirectory(cartella_.path());
    p.start(QStringLiteral(QUADRIVO_SERVER), QStringList{QStringLiteral("results")} + argomenti);
    Uscita u;
    if (!p.waitForStarted(10000)) return u;
    // A program that hangs is killed after a minute and reported with code -1, so the calling test
    // fails instead of blocking the run.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        return u;
    }
    // The exit code means something only after a normal exit, so a crash is turned into -1.
    u.codice = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    u.out = QString::fromUtf8(p.readAllStandardOutput());
    u.err = QString::fromUtf8(p.readAllStandardError());
    return u;
}

// results.sqlite with the class's deliveries, served with verifica.txt.
void TestRettifiche::nuovo_file_risultati()
{
    const QString file = percorso(QStringLiteral("results.sqlite"));
    // SQLite can leave these two companion files beside a database. They are removed with it, so
    // that leftovers of the previous file are not combined with the new one.
    for (const QString& s : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + s);
    QFile f(percorso(QStringLiteral("verifica.txt")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const Questionario q = prepara_questionario(f.readAll(), Impostazioni{}.codice_client);
    QVERIFY(!q.ha_errori());
    QList<EsitoRegistrato> esiti = classe_prova();
    // Each delivery carries the fingerprint of the questionnaire it answers. With it the command
    // can tell that verifica.txt belongs to these results and that altra.txt does not.
    for (EsitoRegistrato& e : esiti)
        e.impronta_questionario = descrivi_questionario(q).impronta;
    ArchivioEsiti a;
    QString errore;
    QVERIFY2(a.apri(file, Sincronia::Normale, false, errore), qPrintable(errore));
    QVERIFY2(a.registra_esiti(esiti, errore), qPrintable(errore));
}

// The steps build on one another: a preview leaves the file as it was, a recorded pair of
// corrections shows in every view, and withdrawing one of them leaves the other in force.
void TestRettifiche::anteprima_poi_apply_poi_annullo()
{
    nuovo_file_risultati();
    // The preview changes nothing.
    Uscita u = esegui({QStringLiteral("--regrade"), QStringLiteral("1=B")});
    QVERIFY2(u.codice == 0, qPrintable(u.err));
    // Anna goes from 3/3 to 2/3, and 2 / 3 of 10 is 6,67. Carla chose C, wrong under A and under B
    // alike, so she is not listed and the count is 3.
    QCOMPARE(u.out, QStringLiteral("Anna: esatte 3/3 → 2/3, voto 10 → 6,67\n"
                                   "Bruno: esatte 2/3 → 3/3, voto 6,67 → 10\n"
                                   "Dario: esatte 0/3 → 1/3, voto 0 → 3,33\n"
                                   "3 risultati cambierebbero\n"));
    QVERIFY(u.err.contains(QStringLiteral("nulla è stato registrato")));
    u = esegui({QStringLiteral("--csv")});
    // No row of the class ends with the mark of a corrected result, which shows that the preview
    // left nothing behind.
    QVERIFY(!u.out.contains(QStringLiteral("sì\r\n")));

    // Recorded, with a void question at once; the marks count on two questions.
    u = esegui({QStringLiteral("--regrade"), QStringLiteral("1=B"), QStringLiteral("--regrade"),
                QStringLiteral("3=annullata"), QStringLiteral("--reason"),
                QStringLiteral("chiave sbagliata"), QStringLiteral("--apply"),
                QStringLiteral("--mark-step"), QStringLiteral("0.5")});
    QVERIFY2(u.codice == 0, qPrintable(u.err));
    // The step of 0.5 rounds both marks to the nearest half: Bruno's 2/3 is 6,67 and becomes 6,5,
    // Carla's 1/3 is 3,33 and becomes 3,5. Carla appears this time because her total changes from
    // 3 to 2.
    QCOMPARE(u.out, QStringLiteral("Anna: esatte 3/3 → 1/2, voto 10 → 5\n"
                                   "Bruno: esatte 2/3 → 2/2, voto 6,5 → 10\n"
                                   "Carla: esatte 1/3 → 1/2, voto 3,5 → 5\n"
                                   "Dario: esatte 0/3 → 1/2, voto 0 → 5\n"
                                   "4 risultati cambiati\n"));
    {
        ArchivioEsiti a;
        QString errore;
        QVERIFY(a.apri(percorso(QStringLiteral("results.sqlite")), Sincronia::Normale, true,
                       errore));
        QList<RettificaDomanda> r;
        QVERIFY2(a.leggi_rettifiche(r, errore), qPrintable(errore));
        // Both corrections of the one command are recorded, in the order given on the command
        // line.
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[0].motivo, QStringLiteral("chiave sbagliata"));
        QVERIFY(r[0].da_dove.startsWith(QStringLiteral("riga di comando su ")));
        // The fingerprint is filled in by the command, so a recorded correction says which
        // questionnaire it was made for.
        QVERIFY(!r[0].impronta_questionario.isEmpty());
        QCOMPARE(r[1].tipo, TipoRettifica::Annullata);
    }
    u = esegui({QStringLiteral("--csv")});
    // The mark step was not recorded: it only shaped the output of that command, and here 1/2
    // gives 5 with the default settings.
    QVERIFY2(u.out.contains(QStringLiteral(",Anna,10.0.0.1,10.0.0.1,1,2,50.00,5,")), qPrintable(u.out));
    QCOMPARE(u.out.count(QStringLiteral(",sì\r\n")), 4);
    u = esegui({QStringLiteral("--questions")});
    QVERIFY2(u.out.contains(QStringLiteral("[annullata]")), qPrintable(u.out));
    QVERIFY2(u.out.contains(QStringLiteral("[rettificata: B]")), qPrintable(u.out));

    // Question 1 back to its key: only the annulled question is left.
    u = esegui({QStringLiteral("--regrade"), QStringLiteral("1="), QStringLiteral("--apply")});
    QVERIFY2(u.codice == 0, qPrintable(u.err));
    // The scores before are those in force, 1/2 for Anna, and not the 3/3 she delivered. Carla is
    // missing because her C is wrong under both keys and question 3 stays annulled, so she remains
    // at 1/2.
    QCOMPARE(u.out, QStringLiteral("Anna: esatte 1/2 → 2/2, voto 5 → 10\n"
                                   "Bruno: esatte 2/2 → 1/2, voto 10 → 5\n"
                                   "Dario: esatte 1/2 → 0/2, voto 5 → 0\n"
                                   "3 risultati cambiati\n"));
}

void TestRettifiche::rifiuti_del_comando_data()
{
    QTest::addColumn<QStringList>("argomenti");
    // 1 when the command is understood but its corrections cannot be accepted, 2 when the options
    // themselves do not go together.
    QTest::addColumn<int>("codice");
    QTest::addColumn<QString>("messaggio");
    QTest::newRow("domanda che non esiste")
        << QStringList{QStringLiteral("--regrade"), QStringLiteral("7=A")} << 1
        << "la domanda 7 non esiste: il questionario ha 3 domande";
    QTest::newRow("lettera oltre le risposte")
        << QStringList{QStringLiteral("--regrade"), QStringLiteral("2=C")} << 1
        << "domanda 2: la risposta C non c'è, la domanda ha 2 risposte (da A a B)";
    QTest::newRow("altro questionario")
        << QStringList{QStringLiteral("--regrade"), QStringLiteral("1=A"),
                       QStringLiteral("--questionnaire"), QStringLiteral("altra.txt")}
        << 1 << "results.sqlite è un file dei risultati di un altro questionario: altra.txt";
    // Each of the two is valid by itself. Within a single command neither is later than the other,
    // so the pair is refused instead of letting one win.
    QTest::newRow("stessa domanda due volte")
        << QStringList{QStringLiteral("--regrade"), QStringLiteral("1=A"),
                       QStringLiteral("--regrade"), QStringLiteral("1=B")}
        << 1 << "la domanda 1 compare due volte: indicane una correzione sola";
    // The test adds a second --apply to every row; this one still has no --regrade, and that is
    // what is refused.
    QTest::newRow("apply senza regrade") << QStringList{QStringLiteral("--apply")} << 2
                                         << "--reason e --apply valgono con --regrade";
}

void TestRettifiche::rifiuti_del_comando()
{
    QFETCH(QStringList, argomenti);
    QFETCH(int, codice);
    QFETCH(QString, messaggio);
    // Started afresh, so that a correction found at the end could only come from the refused
    // command.
    nuovo_file_risultati();
    // --apply is added so that the command is really asked to record. Without it the check for an
    // empty list would hold for any preview.
    const Uscita u = esegui(argomenti + QStringList{QStringLiteral("--apply")});
    QCOMPARE(u.codice, codice);
    QVERIFY2(u.err.contains(messaggio), qPrintable(u.err));
    // Nothing recorded.
    ArchivioEsiti a;
    QString errore;
    QVERIFY(a.apri(percorso(QStringLiteral("results.sqlite")), Sincronia::Normale, true, errore));
    QList<RettificaDomanda> r;
    QVERIFY2(a.leggi_rettifiche(r, errore), qPrintable(errore));
    QVERIFY(r.isEmpty());
}

// The page has the file open while something else adds corrections to it. The next request must
// show them, in the students' results as well as in the report per question.
void TestRettifiche::dati_della_pagina()
{
    nuovo_file_risultati();
    const QString file = percorso(QStringLiteral("results.sqlite"));
    QString errore;
    ConfigurazionePannello c;
    c.carica = caricatore_incrementale(file, errore);
    QVERIFY2(c.carica, qPrintable(errore));
    c.numero_domande = 3;
    // Every request reads the file again, as the page does once its data is a second old; no
    // news from the server: the corrections come from another program.
    c.validita_ms = 0;
    Pannello pagina(c);
    // Asks for the data afresh at each call and parses the reply as the browser would.
    const auto dati = [&] { return QJsonDocument::fromJson(pagina.dati_json()).object(); };
    const auto per_nome = [](const QJsonObject& d, const QString& nome) {
        for (const QJsonValue v : d.value(QStringLiteral("esiti")).toArray())
            if (v[QStringLiteral("nome")].toString() == nome) return v.toObject();
        // A student who is not found gives an empty object, whose numbers read as 0 and whose
        // texts are empty, so the comparisons below fail instead of crashing.
        return QJsonObject();
    };
    const auto domanda = [](const QJsonObject& d, int n) {
        for (const QJsonValue v : d.value(QStringLiteral("domande")).toArray())
            if (v[QStringLiteral("numero")].toInt() == n) return v.toObject();
        return QJsonObject();
    };
    QJsonObject d = dati();
    // The field is absent, and not false, in a result that has not been corrected.
    QVERIFY(!per_nome(d, QStringLiteral("Anna")).contains(QStringLiteral("rettificato")));

    // Recorded while the page is open, as results --regrade --apply does.
    ArchivioEsiti a;
    QVERIFY2(a.apri(file, Sincronia::Normale, true, errore), qPrintable(errore));
    QVERIFY2(a.registra_rettifiche(ordini({QStringLiteral("1=B"), QStringLiteral("3=annullata")}),
                                   errore),
             qPrintable(errore));
    // Read twice: each request recomputes from the delivery, never from the last request.
    dati();
    d = dati();
    const QJsonObject anna = per_nome(d, QStringLiteral("Anna"));
    // Question 1 is wrong under B, question 2 is right and question 3 no longer counts: 1 out of
    // 2, or 50,00, against the 100,00 delivered.
    QCOMPARE(anna[QStringLiteral("esatte")].toInt(), 1);
    QCOMPARE(anna[QStringLiteral("totale")].toInt(), 2);
    QCOMPARE(anna[QStringLiteral("rettificato")].toBool(), true);
    QCOMPARE(anna[QStringLiteral("punteggio_originale")].toString(), QStringLiteral("100,00"));
    QCOMPARE(anna[QStringLiteral("punteggio")].toString(), QStringLiteral("50,00"));
    QCOMPARE(per_nome(d, QStringLiteral("Bruno"))[QStringLiteral("esatte")].toInt(), 2);
    QCOMPARE(domanda(d, 1)[QStringLiteral("rettifica")].toString(), QStringLiteral("rettificata"));
    QCOMPARE(domanda(d, 1)[QStringLiteral("correzione")].toString(), QStringLiteral("B"));
    QCOMPARE(domanda(d, 3)[QStringLiteral("rettifica")].toString(), QStringLiteral("annullata"));
    // The annulled question has no such field, so the page cannot mistake a missing value for 0.
    QVERIFY(!domanda(d, 3).contains(QStringLiteral("facilita")));
    QVERIFY(d[QStringLiteral("completo")].toBool());
    // The score histogram counts the recomputed scores: Anna, Carla and Dario at 50.
    QCOMPARE(d[QStringLiteral("istogramma")].toArray().at(5).toInt(), 3);
}

void TestRettifiche::chiavi_ricordate_da_serve()
{
    // The questionnaire is gone; serve kept its keys beside the results.
    QVERIFY(QDir(cartella_.path()).mkpath(QStringLiteral("aula")));
    // The results lie in a folder of their own and are named with --results, unlike the shared
    // file of the other tests.
    const QString file = percorso(QStringLiteral("aula/results.sqlite"));
    QFile f(percorso(QStringLiteral("verifica.txt")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const Questionario q = prepara_questionario(f.readAll(), Impostazioni{}.codice_client);
    QList<EsitoRegistrato> esiti = classe_prova();
    for (EsitoRegistrato& e : esiti) {
        // Names a questionnaire that does not exist in the folder, so the keys cannot be taken
        // from a file of that name.
        e.questionario = QStringLiteral("sparito.txt");
        e.impronta_questionario = descrivi_questionario(q).impronta;
    }
    QString errore;
    {
        ArchivioEsiti a;
        QVERIFY2(a.apri(file, Sincronia::Normale, false, errore), qPrintable(errore));
        QVERIFY2(a.registra_esiti(esiti, errore), qPrintable(errore));
    }
    const QStringList risultati = {QStringLiteral("--results"), QStringLiteral("aula/results.sqlite")};
    // First without any remembered keys: the correction cannot be checked, so the command must
    // refuse and say why.
    Uscita u = esegui(risultati + QStringList{QStringLiteral("--regrade"), QStringLiteral("1=B")});
    QCOMPARE(u.codice, 1);
    QVERIFY2(u.err.contains(QStringLiteral("non trovo il questionario con cui sono stati raccolti")),
             qPrintable(u.err));

    // Stores what identifies the questionnaire beside the results. The commands that follow are
    // the same kind as before, and only this step lets them find the keys.
    QVERIFY2(ricorda_verifica(file, identita_di(q, QStringLiteral("sparito.txt")), errore),
             qPrintable(errore));
    // The refusal names the 2 answers of question 2, so the number of answers is known again, and
    // not only that the questionnaire was recognised.
    u = esegui(risultati + QStringList{QStringLiteral("--regrade"), QStringLiteral("2=C")});
    QCOMPARE(u.codice, 1);
    QVERIFY2(u.err.contains(QStringLiteral("la domanda ha 2 risposte")), qPrintable(u.err));
    u = esegui(risultati + QStringList{QStringLiteral("--regrade"), QStringLiteral("1=B")});
    QVERIFY2(u.codice == 0, qPrintable(u.err));
    // The same count as with the questionnaire at hand: Anna, Bruno and Dario change, Carla does
    // not.
    QVERIFY2(u.out.endsWith(QStringLiteral("\n3 risultati cambierebbero\n")), qPrintable(u.out));
}

void TestRettifiche::pagina_anteprima_e_conferma()
{
    // The same three questions, without media, served with the page; the class delivered.
    const QByteArray testo =
        prova::testata() + prova::domanda("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, "1") +
        prova::domanda("Domanda 2", {"Milano?"}, {"Sì", "No"}, "2") +
        prova::domanda("Domanda 3", {"Scegli la terza"}, {"a", "b", "c", "d"}, "3");
    // Written with the same bytes from which the fingerprint below is computed, so the served
    // questionnaire and the deliveries agree.
    QFile f(percorso(QStringLiteral("pagina.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(testo);
    f.close();
    const QString file = percorso(QStringLiteral("pagina.sqlite"));
    QList<EsitoRegistrato> esiti = classe_prova();
    for (EsitoRegistrato& e : esiti)
        e.impronta_questionario =
            descrivi_questionario(prepara_questionario(testo, Impostazioni{}.codice_client))
                .impronta;
    QString errore;
    {
        // Closed at the end of this block, before the server starts and opens the same file.
        ArchivioEsiti a;
        QVERIFY2(a.apri(file, Sincronia::Normale, false, errore), qPrintable(errore));
        QVERIFY2(a.registra_esiti(esiti, errore), qPrintable(errore));
    }
    QProcess server;
    QByteArray log;
    server.setWorkingDirectory(cartella_.path());
    // Connected before the start, so no output is missed. The text is collected in log because the
    // address of the page has to be found in it.
    connect(&server, &QProcess::readyReadStandardError, this,
            [&] { log += server.readAllStandardError(); });
    // Port 0 lets the system choose a free port both for the clients and for the page, so the test
    // does not collide with other programs; the one of the page is then read from the log.
    server.start(QStringLiteral(QUADRIVO_SERVER),
                 {QStringLiteral("serve"), QStringLiteral("pagina.txt"), QStringLiteral("--port"),
                  QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--results"), QStringLiteral("pagina.sqlite"),
                  QStringLiteral("--panel"), QStringLiteral("127.0.0.1:0")});
    QVERIFY(server.waitForStarted(10000));
    // A failed check returns from the function at once, so stopping the server is left to this
    // guard. It is declared after server and log and therefore runs before they are destroyed.
    const auto ferma = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(10000)) server.kill();
    });
    // The pattern requires the slash and the end of the line after the digits. Output arrives in
    // pieces, and a port cut in half would otherwise match.
    const QRegularExpression pagina(
        QStringLiteral("pagina del docente: http://127\\.0\\.0\\.1:(\\d+)/\\n"));
    QVERIFY2(QTest::qWaitFor([&] { return pagina.match(QString::fromUtf8(log)).hasMatch(); },
                             20000),
             log.constData());
    const quint16 porta = quint16(pagina.match(QString::fromUtf8(log)).captured(1).toUInt());
    // Reads the corrections directly from the file while the server is running, so the checks do
    // not rely on what the page claims. A failed reading warns and gives an empty list.
    const auto rettifiche = [&] {
        ArchivioEsiti a;
        QList<RettificaDomanda> r;
        QString e;
        if (!a.apri(file, Sincronia::Normale, true, e) || !a.leggi_rettifiche(r, e))
            qWarning() << e;
        return r;
    };

    // Another site cannot send it: no header, or the header from another origin.
    const auto post = [&](const QByteArray& altro) {
        // Asks for recording, not for a preview: if one of these requests were accepted, a
        // correction would be found in the file.
        const QByteArray corpo = R"({"rettifiche":["1=B"],"conferma":true})";
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, porta);
        // 0 is no HTTP status, so a failed connection cannot pass for the expected 403.
        if (!s.waitForConnected(5000)) return 0;
        // altro is inserted among the headers as it is, so each line in it must end with CR LF.
        // Connection: close makes the server end the connection, which ends the reading loop
        // below.
        s.write("POST /rettifica HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(porta) +
                "\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(corpo.size()) + "\r\n" + altro + "Connection: close\r\n\r\n" +
                corpo);
        QByteArray risposta;
        while (s.waitForReadyRead(5000))
            risposta += s.readAll();
        // The reply begins with "HTTP/1.1 403": 9 characters are skipped and the 3 digits of the
        // status are read.
        return risposta.mid(9, 3).toInt();
    };
    QCOMPARE(post({}), 403);
    QCOMPARE(post("X-Quadrivo-Azione: rettifica\r\nOrigin: http://altro.example\r\n"), 403);
    QCOMPARE(post("X-Quadrivo-Azione: rettifica\r\nSec-Fetch-Site: cross-site\r\n"), 403);
    QVERIFY(rettifiche().isEmpty());

    // Checked only at this point, so the requests above are tested even where no browser is
    // installed.
    if (prova::Cromo::eseguibile().isEmpty())
        QSKIP("chromium non installato: la prova della pagina nel browser NON è stata eseguita "
              "(bash scripts/dipendenze.sh lo installa)");
    prova::Cromo cromo;
    QVERIFY2(cromo.avvia(QStringLiteral("http://127.0.0.1:%1/").arg(porta), errore),
             qPrintable(errore));
    const auto esito = [&] {
        return cromo.valuta(QStringLiteral("document.getElementById('esito-rettifica').textContent"))
            .toString();
    };
    // Fills in the form and presses the button, as the teacher would. The values end up inside a
    // JavaScript string in single quotes, so they must not contain a quote themselves.
    const auto scrivi_e_premi = [&](const QString& valori, const QString& pulsante) {
        cromo.valuta(QStringLiteral("document.getElementById('rettifiche').value = '%1'; "
                                    "document.getElementById('motivo').value = 'chiave "
                                    "sbagliata'; document.getElementById('%2').click()")
                         .arg(valori, pulsante));
    };
    // Shown once the page's first data came: its script is running.
    QTRY_COMPARE_WITH_TIMEOUT(
        cromo.valuta(QStringLiteral("String(document.getElementById('sezione-rettifica').hidden)"))
            .toString(),
        QStringLiteral("false"), 20000);
    // A refused value must reach the page with the same explanation that the command gives.
    scrivi_e_premi(QStringLiteral("2=C"), QStringLiteral("anteprima"));
    QTRY_VERIFY_WITH_TIMEOUT(esito().contains(QStringLiteral("la domanda ha 2 risposte")), 20000);
    // In the page one field takes several corrections separated by a space, where the command
    // repeats --regrade.
    scrivi_e_premi(QStringLiteral("1=B 3=annullata"), QStringLiteral("anteprima"));
    QTRY_COMPARE_WITH_TIMEOUT(esito(), QStringLiteral("4 risultati cambierebbero"), 20000);
    // The cells of a row are joined without separators: "Anna3/31/2105" is Anna, 3/3, 1/2, 10 and
    // 5, that is the score before and after and then the mark before and after.
    QCOMPARE(cromo.valuta(QStringLiteral("[...document.querySelectorAll('#tabella-rettifica tbody "
                                         "tr')].map(r => r.textContent).join('|')"))
                 .toString(),
             QStringLiteral("Anna3/31/2105|Bruno2/32/26,6710|Carla1/31/23,335|Dario0/31/205"));
    // The button to confirm is visible now that there is a valid preview to confirm.
    QVERIFY(!cromo.valuta(QStringLiteral("document.getElementById('conferma-rettifica').hidden"))
                 .toBool());
    // Read from the file: the preview in the page records nothing either.
    QVERIFY(rettifiche().isEmpty());
    // Taken while the preview is on screen and saved in the current directory for a person to look
    // at. If the file cannot be written the test goes on.
    const QByteArray png = cromo.schermata();
    QFile schermata(QDir::current().filePath(QStringLiteral("rettifica-pagina.png")));
    if (schermata.open(QIODevice::WriteOnly)) schermata.write(png);

    // Confirms without filling in the form again, so what is recorded is what was last previewed.
    cromo.valuta(QStringLiteral("document.getElementById('conferma-rettifica').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(esito(),
                              QStringLiteral("4 risultati cambiati: correzioni registrate"), 20000);
    const QList<RettificaDomanda> r = rettifiche();
    QCOMPARE(r.size(), 2);
    QCOMPARE(r[0].motivo, QStringLiteral("chiave sbagliata"));
    // The page has no user name to record, so the correction is attributed to the teacher's page
    // and the address the request came from.
    QVERIFY2(r[0].chi.startsWith(QStringLiteral("pagina del docente, 127.0.0.1")),
             qPrintable(r[0].chi));
    // The page's own table counts them at its next refresh.
    QTRY_VERIFY_WITH_TIMEOUT(cromo.valuta(QStringLiteral("document.querySelectorAll('#classe "
                                                         "tr.rettificato').length"))
                                     .toInt() == 4,
                             20000);
}

QTEST_GUILESS_MAIN(TestRettifiche)
#include "test_rettifiche.moc"
