/*
 * Exercises the results store on real SQLite files: what is written must come back the same from a
 * reopened file, a copy, the incremental reading and the outbox. Other cases build files with
 * older schemas by direct SQL and check that they open, keep their data and accept new writes, or
 * hold a lock from a second connection to see how a refused write is reported. The tests share
 * only a path inside a temporary directory, renewed before each of them, so they can run in any
 * order. Connections opened beside the store have names of their own and must be gone before their
 * name is removed.
 */
#include "esito_prova.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/schema_esiti.h"
#include "server/esiti/uscita_centrale.h"
#include "server/rapporti/viste_classe.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Local time on a fixed day, so that the expected texts can be written out in full.
QDateTime alle(int ora, int minuto)
{
    return QDateTime(QDate(2024, 5, 6), QTime(ora, minuto, 0));
}

// Every stored field as text, so that a value landing in another column shows in the diff.
QStringList campi(const EsitoRegistrato& e)
{
    // The time is compared as an instant, so a UTC value and a local one match when they mean the
    // same moment. impronta and importato_da are not in this list: a test that cares about them
    // compares them separately.
    QStringList c = {QString::number(e.ricevuto.toMSecsSinceEpoch()),
                     e.questionario,
                     e.nome,
                     e.ip_messaggio,
                     e.ip_connessione,
                     QString::number(e.esatte),
                     QString::number(e.totale)};
    // Question and answer in the order given: {3, 2} becomes "3:2".
    for (const RispostaErrata& r : e.errate)
        c.append(QStringLiteral("%1:%2").arg(r.domanda).arg(r.risposta));
    return c;
}

} // namespace

// QtTest calls init before each test function and before each row of a data-driven one. A slot
// whose name ends in _data fills the table from which the slot without the suffix takes its values
// with QFETCH.
class TestArchivio : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void registra_e_rilegge_dopo_la_riapertura();
    void csv_per_un_foglio_di_calcolo();
    void chi_ha_scaricato_e_non_ha_consegnato();
    void file_mancante_o_non_valido();
    void ogni_valore_nella_sua_colonna();
    void file_di_una_versione_precedente_data();
    void file_di_una_versione_precedente();
    void scrittura_bloccata_da_un_altro_programma_data();
    void scrittura_bloccata_da_un_altro_programma();

  private:
    // Runs `sql` on the file through a connection of the test's own.
    void sul_file(const QStringList& sql);

    // Replacing the directory deletes the previous one with the files in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Only a path: the file appears when a test opens a store that may create it, or writes to it
    // by itself.
    QString percorso_;
};

void TestArchivio::init()
{
    // The new directory is made before the old one is released, so two tests in a row never get
    // the same path.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    percorso_ = dir_->filePath(QStringLiteral("risultati.sqlite"));
}

void TestArchivio::registra_e_rilegge_dopo_la_riapertura()
{
    QString errore;
    {
        // The inner block destroys this store before the second one opens, so what is read below
        // can only come from the file.
        ArchivioEsiti a;
        QVERIFY2(a.apri(percorso_, Sincronia::Completa, false, errore), qPrintable(errore));
        // Anna's wrong answers are given as question 3, then question 1: a reader that sorted them
        // by question would fail the comparison further down.
        QVERIFY2(a.registra_esiti({esito(QStringLiteral("Anna Bianchi"), QStringLiteral("10.0.0.5"),
                                         1, 3, {{3, 2}, {1, 4}}, alle(9, 0)),
                                   esito(QStringLiteral("Carlo"), QStringLiteral("10.0.0.6"), 3, 3,
                                         {}, alle(9, 1))},
                                  errore),
                 qPrintable(errore));
        QVERIFY(a.registra_scartati(
            {{alle(9, 2), QStringLiteral("10.0.0.7"), QStringLiteral("password di consegna errata"),
              QByteArray("************\r\nX.1.2.3.4\r\n")}},
            errore));
    }
    ArchivioEsiti b;
    // The third argument true asks for a file that already exists, while the false above let the
    // store create it.
    QVERIFY2(b.apri(percorso_, Sincronia::Completa, true, errore), qPrintable(errore));
    QList<EsitoRegistrato> esiti;
    QList<Scartato> scartati;
    QVERIFY(b.leggi_esiti(esiti, errore));
    QVERIFY(b.leggi_scartati(scartati, errore));
    QCOMPARE(esiti.size(), 2);
    QCOMPARE(esiti[0].nome, QStringLiteral("Anna Bianchi"));
    QCOMPARE(esiti[0].ricevuto, alle(9, 0));
    QCOMPARE(esiti[0].esatte, 1);
    QCOMPARE(esiti[0].totale, 3);
    // The order in which the wrong answers were given is kept.
    QCOMPARE(esiti[0].errate, (QList<RispostaErrata>{{3, 2}, {1, 4}}));
    QVERIFY(esiti[1].errate.isEmpty());
    QCOMPARE(scartati.size(), 1);
    QCOMPARE(scartati[0].motivo, QStringLiteral("password di consegna errata"));
    QVERIFY(scartati[0].contenuto.startsWith("************\r\n"));
}

void TestArchivio::csv_per_un_foglio_di_calcolo()
{
    // One result for each difficulty of the format: a comma in the name, quotes in the name, texts
    // that a spreadsheet would take for formulas, and a test without mistakes, whose lists of
    // errors are empty.
    QList<EsitoRegistrato> esiti = {
        esito(QStringLiteral("Rossi, Mario"), QStringLiteral("10.0.0.5"), 2, 3, {{2, 1}},
              alle(9, 30)),
        esito(QStringLiteral("Anna \"la rossa\" Neri"), QStringLiteral("10.0.0.6"), 29, 50,
              {{40, 2}, {7, 1}}, alle(9, 31)),
        esito(QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("-1.0.0.7"), 0, 3,
              {{1, 2}, {2, 1}, {3, 1}}, alle(9, 32)),
        esito(QStringLiteral("Luca Verdi"), QStringLiteral("10.0.0.8"), 3, 3, {}, alle(9, 33)),
    };
    // Two departures from the window, as the client's status told; none for a test without a
    // status and for one that never left.
    esiti[1].uscite = 0;
    // A zero is a known value and must be printed as 0, whereas the results left at their defaults
    // give empty columns.
    esiti[1].secondi_fuori = 0;
    esiti[3].uscite = 2;
    esiti[3].secondi_fuori = 75;
    // The score has two decimals and the mark drops useless zeros: 29 out of 50 gives 58.00 and
    // 5.8, 2 out of 3 gives 66.67 and 6.67. The wrong questions are sorted ("7 40") while the
    // given answers keep their order ("40:2 7:1"). Texts beginning with = or - get an apostrophe
    // in front, so that a spreadsheet shows them instead of computing them; a quote inside a
    // quoted field is doubled.
    const QString atteso = QStringLiteral(
        "ricevuto,nome,ip_messaggio,ip_connessione,esatte,totale,punteggio,voto,domande_errate,"
        "risposte_date,questionario,da_verificare,importato,nome_assegnato,uscite,secondi_fuori,"
        "punteggio_originale,rettificato\r\n"
        "2024-05-06 09:30:00,\"Rossi, Mario\",10.0.0.5,10.0.0.5,2,3,66.67,6.67,2,2:1,"
        "verifica.txt,,,,,,66.67,\r\n"
        "2024-05-06 09:31:00,\"Anna \"\"la rossa\"\" Neri\",10.0.0.6,10.0.0.6,29,50,58.00,5.8,"
        "7 40,40:2 7:1,verifica.txt,,,,0,0,58.00,\r\n"
        "2024-05-06 09:32:00,\"'=HYPERLINK(\"\"x\"\")\",'-1.0.0.7,'-1.0.0.7,0,3,0.00,0,1 2 3,"
        "1:2 2:1 3:1,verifica.txt,,,,,,0.00,\r\n"
        "2024-05-06 09:33:00,Luca "
        "Verdi,10.0.0.8,10.0.0.8,3,3,100.00,10,,,verifica.txt,,,,2,75,100.00,\r\n");
    // Exported as stored: through the file and back.
    QString errore;
    ArchivioEsiti a;
    QVERIFY2(a.apri(percorso_, Sincronia::Completa, false, errore), qPrintable(errore));
    QVERIFY2(a.registra_esiti(esiti, errore), qPrintable(errore));
    QList<EsitoRegistrato> letti;
    QVERIFY(a.leggi_esiti(letti, errore));
    QCOMPARE(csv_risultati(letti, {}), atteso);
}

void TestArchivio::chi_ha_scaricato_e_non_ha_consegnato()
{
    QString errore;
    ArchivioEsiti a;
    QVERIFY(a.apri(percorso_, Sincronia::Normale, false, errore));
    // Three machines at the same hour: .5 will deliver, .6 will not, and .9 has the kill flag set,
    // which keeps it out of the waiting list though it delivers nothing.
    QVERIFY(a.registra_scaricamenti({{alle(9, 0), QStringLiteral("10.0.0.5"), false},
                                     {alle(9, 0), QStringLiteral("10.0.0.6"), false},
                                     {alle(9, 0), QStringLiteral("10.0.0.9"), true}},
                                    errore));
    QVERIFY(a.registra_esiti(
        {esito(QStringLiteral("A"), QStringLiteral("10.0.0.5"), 1, 1, {}, alle(9, 20))}, errore));
    QList<InAttesa> attesa;
    QVERIFY(a.leggi_in_attesa(attesa, errore));
    // Only .6 is left: .5 has a result at 9:20, later than its download at 9:00.
    QCOMPARE(attesa.size(), 1);
    QCOMPARE(attesa[0].indirizzo, QStringLiteral("10.0.0.6"));

    // A new download after the result: that machine is running a test again.
    QVERIFY(a.registra_scaricamenti({{alle(9, 40), QStringLiteral("10.0.0.5"), false}}, errore));
    // Emptied so that the count below concerns this reading alone.
    attesa.clear();
    QVERIFY(a.leggi_in_attesa(attesa, errore));
    QCOMPARE(attesa.size(), 2);
    // The order follows the last download: .6 at 9:00, then .5 at 9:40.
    QCOMPARE(attesa[0].indirizzo, QStringLiteral("10.0.0.6"));
    QCOMPARE(attesa[1].indirizzo, QStringLiteral("10.0.0.5"));
    // The later of its two downloads counts, not the one of 9:00.
    QCOMPARE(attesa[1].ultimo_scaricamento, alle(9, 40));

    // What `results` shows of them.
    DatiRaccolti dati;
    // The table is given results and downloads, not the waiting list read above, so it has to
    // arrive at the same two machines from those.
    QVERIFY(a.leggi_esiti(dati.esiti, errore));
    QVERIFY(a.leggi_scaricamenti(dati.scaricamenti, errore));
    const QString tabella = tabella_risultati(dati, {});
    QVERIFY2(tabella.contains(QStringLiteral("non ancora consegnati: 2")), qPrintable(tabella));
    QVERIFY2(tabella.contains(QStringLiteral("2024-05-06 09:40:00  da 10.0.0.5")),
             qPrintable(tabella));
}

void TestArchivio::file_mancante_o_non_valido()
{
    QString errore;
    {
        ArchivioEsiti a;
        QVERIFY(!a.apri(percorso_, Sincronia::Completa, true, errore));
        QVERIFY(errore.contains(QStringLiteral("non trovato")));
        // A failed opening must leave no file behind, or the next attempt would find one and no
        // longer report it as missing.
        QVERIFY(!QFile::exists(percorso_));
    }
    QFile f(percorso_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Long enough for a database page but without SQLite's header. SQLite looks at the header only
    // when it first reads the file, so merely opening a connection would not reveal the problem.
    f.write(QByteArray(4096, 'x'));
    f.close();
    ArchivioEsiti a;
    QVERIFY(!a.apri(percorso_, Sincronia::Completa, true, errore));
    QVERIFY2(errore.contains(QStringLiteral("non è un file dei risultati")), qPrintable(errore));
}

void TestArchivio::ogni_valore_nella_sua_colonna()
{
    // Distinct values everywhere: a value written to, or read from, the wrong column shows.
    EsitoRegistrato rete = esito(QStringLiteral("Nome Rete"), QStringLiteral("10.1.1.1"), 4, 9,
                                 {{7, 3}, {2, 5}}, alle(9, 10));
    rete.questionario = QStringLiteral("rete.txt");
    // Different from ip_messaggio, which esito sets to the same address: with equal values an
    // exchange of the two columns would go unseen.
    rete.ip_connessione = QStringLiteral("10.2.2.2");
    rete.impronta = QStringLiteral("impronta-rete");
    rete.impronta_questionario = QStringLiteral("ab12");
    rete.titolo_questionario = QStringLiteral("Titolo della verifica");
    EsitoRegistrato importato = esito(QStringLiteral("Nome Importato"), QStringLiteral("10.6.6.6"),
                                      6, 8, {{5, 1}}, alle(9, 20));
    importato.ip_connessione = QStringLiteral("10.7.7.7");
    importato.impronta = QStringLiteral("impronta-importata");
    importato.importato_da = QStringLiteral("salvataggio.qdr");
    // The length is explicit because the constructor would otherwise stop at the NUL. The six
    // bytes are A, NUL, B, CR, LF and C, and they must survive storage without being cut or
    // converted.
    const QByteArray contenuto("A\0B\r\nC", 6);

    QString errore;
    ArchivioEsiti a;
    QVERIFY2(a.apri(percorso_, Sincronia::Completa, false, errore), qPrintable(errore));
    QVERIFY2(a.registra_esiti({rete}, errore), qPrintable(errore));
    // Starts at true so that the first import has to set it to false itself.
    bool gia_presente = true;
    QVERIFY2(a.importa_esito(importato, gia_presente, errore), qPrintable(errore));
    QVERIFY(!gia_presente);
    // The same result again: the call succeeds, reports it as present and adds no row.
    QVERIFY(a.importa_esito(importato, gia_presente, errore));
    QVERIFY(gia_presente);
    // All the fields of the imported result but the impronta of the one from the network: that
    // value alone must be enough to recognise a duplicate, whichever way the first result came in.
    EsitoRegistrato stesso_di_rete = importato;
    stesso_di_rete.impronta = rete.impronta;
    QVERIFY(a.importa_esito(stesso_di_rete, gia_presente, errore));
    QVERIFY(gia_presente);
    QVERIFY(a.registra_scartati({{alle(9, 30), QStringLiteral("10.3.3.3"),
                                  QStringLiteral("motivo dello scarto"), contenuto}},
                                errore));
    // The first port is above 32767, so it would come back changed if it passed through a signed
    // 16-bit number.
    QVERIFY(a.registra_scaricamenti({{alle(9, 1), QStringLiteral("10.4.4.4"), true, 51234},
                                     {alle(9, 2), QStringLiteral("10.5.5.5"), false, 40001}},
                                    errore));
    QVERIFY(a.registra_non_conservati({{QStringLiteral("10.8.8.8"), 2}}, errore));
    QVERIFY(a.registra_non_conservati(
        {{QStringLiteral("10.8.8.8"), 3}, {QStringLiteral("10.9.9.9"), 1}}, errore));

    const QString copia = dir_->filePath(QStringLiteral("copia.sqlite"));
    // Taken while the store is still open; the copy must then open as a file of its own.
    QVERIFY2(a.copia_in(copia, errore), qPrintable(errore));
    ArchivioEsiti b;
    QVERIFY2(b.apri(copia, Sincronia::Completa, true, errore), qPrintable(errore));
    // The same checks on the original and on the copy, so a table or column lost in copying shows
    // as a difference.
    for (ArchivioEsiti* archivio : {&a, &b}) {
        QList<EsitoRegistrato> esiti;
        QVERIFY(archivio->leggi_esiti(esiti, errore));
        // Two and not four: the repeated imports left no trace.
        QCOMPARE(esiti.size(), 2);
        QCOMPARE(campi(esiti[0]), campi(rete));
        QCOMPARE(campi(esiti[1]), campi(importato));
        QCOMPARE(esiti[0].impronta, rete.impronta);
        // A null string and an empty one compare equal here, so either is accepted for a result
        // that was not imported.
        QCOMPARE(esiti[0].importato_da, QString());
        QCOMPARE(esiti[1].impronta, importato.impronta);
        QCOMPARE(esiti[1].importato_da, importato.importato_da);

        QList<Scartato> scartati;
        QVERIFY(archivio->leggi_scartati(scartati, errore));
        QCOMPARE(scartati.size(), 1);
        QCOMPARE(scartati[0].ricevuto, alle(9, 30));
        QCOMPARE(scartati[0].ip_connessione, QStringLiteral("10.3.3.3"));
        QCOMPARE(scartati[0].motivo, QStringLiteral("motivo dello scarto"));
        // Compared whole, with the bytes after the NUL.
        QCOMPARE(scartati[0].contenuto, contenuto);

        QList<Scaricamento> scaricamenti;
        QVERIFY(archivio->leggi_scaricamenti(scaricamenti, errore));
        QCOMPARE(scaricamenti.size(), 2);
        QCOMPARE(scaricamenti[0].momento, alle(9, 1));
        QCOMPARE(scaricamenti[0].indirizzo, QStringLiteral("10.4.4.4"));
        QVERIFY(scaricamenti[0].kill);
        QCOMPARE(scaricamenti[0].porta, quint16(51234));
        QVERIFY(!scaricamenti[1].kill);
        QCOMPARE(scaricamenti[1].porta, quint16(40001));

        QList<QPair<QString, qint64>> non_conservati;
        QVERIFY(archivio->leggi_non_conservati(non_conservati, errore));
        QCOMPARE(non_conservati, (QList<QPair<QString, qint64>>{{QStringLiteral("10.8.8.8"), 5},
                                                                {QStringLiteral("10.9.9.9"), 1}}));
    }

    // The live page's incremental reading, from the start.
    ArchivioEsiti::Segno segno;
    QList<EsitoRegistrato> aggiunti;
    QList<Scartato> scartati;
    QList<Scaricamento> scaricamenti;
    // A newly made segno stands before everything, so this reading must return all that is stored,
    // in order of storage.
    QVERIFY2(a.leggi_aggiunte(segno, aggiunti, scartati, scaricamenti, errore), qPrintable(errore));
    QCOMPARE(aggiunti.size(), 2);
    QCOMPARE(campi(aggiunti[0]), campi(rete));
    QCOMPARE(campi(aggiunti[1]), campi(importato));
    QCOMPARE(scartati.size(), 1);
    QCOMPARE(scartati[0].motivo, QStringLiteral("motivo dello scarto"));
    QCOMPARE(scaricamenti.size(), 2);
    QCOMPARE(scaricamenti[0].porta, quint16(51234));

    // The outbox reader, on a connection of its own, sees both results, the imported one too.
    UscitaCentrale uscita(QStringLiteral("prova-uscita"));
    QVERIFY2(uscita.apri(percorso_, errore), qPrintable(errore));
    QList<EsitoInUscita> lotto;
    // The limit of 10 is above the two results present, so the batch must hold them both.
    QVERIFY2(uscita.leggi_lotto(10, lotto, errore), qPrintable(errore));
    QCOMPARE(lotto.size(), 2);
    QCOMPARE(campi(lotto[0].esito), campi(rete));
    QCOMPARE(campi(lotto[1].esito), campi(importato));
    // The loop above does not compare the questionnaire's impronta and title; they are checked
    // here, where the outbox hands them out.
    QCOMPARE(lotto[0].esito.impronta_questionario, rete.impronta_questionario);
    QCOMPARE(lotto[0].esito.titolo_questionario, rete.titolo_questionario);
}

// Lets a test lay out a file without the store's help, closing the connection before the store
// opens the same path.
void TestArchivio::sul_file(const QStringList& sql)
{
    {
        // The database and the query live in this inner block because removeDatabase wants no
        // object still using the connection; Qt warns otherwise.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prova-diretta"));
        db.setDatabaseName(percorso_);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString& istruzione : sql)
            QVERIFY2(q.exec(istruzione), qPrintable(istruzione + q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prova-diretta"));
}

void TestArchivio::file_di_una_versione_precedente_data()
{
    // Each file laid out as the version that made it: its tables, as written then, and a
    // result with a wrong answer and its download.
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<int>("in_coda");        // results waiting for the central database
    QTest::addColumn<int>("nomi_assegnati"); // corrections the file already had
    // The oldest layout, whose result has no outbox row: opening the file must queue it, hence the
    // 1 under in_coda.
    QStringList sql = {
        QStringLiteral("CREATE TABLE esiti (id INTEGER PRIMARY KEY, ricevuto TEXT NOT NULL, "
                       "questionario TEXT NOT NULL, nome TEXT NOT NULL, ip_messaggio TEXT NOT "
                       "NULL, ip_connessione TEXT NOT NULL, esatte INTEGER NOT NULL, totale "
                       "INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE risposte_errate (esito INTEGER NOT NULL REFERENCES "
                       "esiti(id) ON DELETE CASCADE, ordine INTEGER NOT NULL, domanda INTEGER "
                       "NOT NULL, risposta INTEGER NOT NULL, PRIMARY KEY (esito, ordine))"),
        QStringLiteral("CREATE TABLE scartati (id INTEGER PRIMARY KEY, ricevuto TEXT NOT NULL, "
                       "ip_connessione TEXT NOT NULL, motivo TEXT NOT NULL, contenuto BLOB NOT "
                       "NULL)"),
        QStringLiteral("CREATE TABLE scaricamenti (id INTEGER PRIMARY KEY, momento TEXT NOT NULL, "
                       "indirizzo TEXT NOT NULL, kill INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX scaricamenti_indirizzo ON scaricamenti (indirizzo)"),
        QStringLiteral("CREATE INDEX esiti_ip ON esiti (ip_connessione)"),
        QStringLiteral("INSERT INTO esiti VALUES (1, '2024-05-06T09:00:00.000Z', 'verifica.txt', "
                       "'Anna Bianchi', '10.0.0.5', '10.0.0.5', 2, 3)"),
        QStringLiteral("INSERT INTO risposte_errate VALUES (1, 1, 3, 2)"),
        QStringLiteral("INSERT INTO scaricamenti VALUES (1, '2024-05-06T08:59:00.000Z', "
                       "'10.0.0.5', 0)"),
    };
    QTest::newRow("versione 1") << (sql + QStringList{QStringLiteral("PRAGMA user_version=1")}) << 1
                                << 0;
    // The download already in the file takes the default port 0, the value the test expects for it
    // in every version.
    sql += {QStringLiteral("ALTER TABLE scaricamenti ADD COLUMN porta INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("CREATE TABLE scartati_non_conservati (ip_connessione TEXT PRIMARY "
                           "KEY, numero INTEGER NOT NULL)")};
    QTest::newRow("versione 3") << (sql + QStringList{QStringLiteral("PRAGMA user_version=3")}) << 1
                                << 0;
    // Already forwarded: it stays sent.
    sql += {QStringLiteral("ALTER TABLE esiti ADD COLUMN impronta TEXT"),
            QStringLiteral("ALTER TABLE esiti ADD COLUMN importato_da TEXT"),
            QStringLiteral("CREATE INDEX esiti_impronta ON esiti (impronta)"),
            QStringLiteral("CREATE TABLE uscita_centrale (esito INTEGER PRIMARY KEY REFERENCES "
                           "esiti(id) ON DELETE CASCADE, chiave TEXT NOT NULL UNIQUE, impronta "
                           "TEXT NOT NULL, titolo TEXT NOT NULL, inviato TEXT)"),
            QStringLiteral("CREATE INDEX uscita_centrale_da_inviare ON uscita_centrale (esito) "
                           "WHERE inviato IS NULL"),
            QStringLiteral("INSERT INTO uscita_centrale VALUES (1, "
                           "'0123456789abcdef0123456789abcdef', 'ab12', 'Verifica', "
                           "'2024-05-06T09:00:01.000Z')")};
    // The outbox row has a date in inviato, so nothing is waiting: the expected count falls to 0
    // here and stays there in the later rows.
    QTest::newRow("versione 5") << (sql + QStringList{QStringLiteral("PRAGMA user_version=5")}) << 0
                                << 0;
    // The corrections' table was made by the first correction, outside the versions.
    sql += {QStringLiteral("ALTER TABLE esiti ADD COLUMN uscite INTEGER"),
            QStringLiteral("ALTER TABLE esiti ADD COLUMN secondi_fuori INTEGER"),
            QStringLiteral("CREATE TABLE nomi_assegnati (chiave TEXT PRIMARY KEY, digitato TEXT "
                           "NOT NULL, studente TEXT NOT NULL, quando TEXT NOT NULL)"),
            QStringLiteral("INSERT INTO nomi_assegnati VALUES ('anna bianchi', 'Anna Bianchi', "
                           "'Bianchi Anna', '2024-05-06T10:00:00.000Z')"),
            QStringLiteral("PRAGMA user_version=6")};
    QTest::newRow("versione 6") << sql << 0 << 1;
    sql += {QStringLiteral("PRAGMA user_version=7")};
    QTest::newRow("versione 7") << sql << 0 << 1;
}

void TestArchivio::file_di_una_versione_precedente()
{
    QFETCH(QStringList, sql);
    QFETCH(int, in_coda);
    QFETCH(int, nomi_assegnati);
    // Writes the old file first; the store then finds it in place and opens it as an existing one.
    sul_file(sql);

    QString errore;
    ArchivioEsiti a;
    QVERIFY2(a.apri(percorso_, Sincronia::Completa, true, errore), qPrintable(errore));
    QVERIFY2(a.controlla_per_il_servizio(errore), qPrintable(errore));
    QList<EsitoRegistrato> esiti;
    QVERIFY2(a.leggi_esiti(esiti, errore), qPrintable(errore));
    QCOMPARE(esiti.size(), 1);
    // The stored text ends in Z, so the expected time is built in UTC; alle would give local time
    // and match only where the two coincide.
    QCOMPARE(campi(esiti[0]),
             campi(esito(QStringLiteral("Anna Bianchi"), QStringLiteral("10.0.0.5"), 2, 3, {{3, 2}},
                         QDateTime(QDate(2024, 5, 6), QTime(9, 0), Qt::UTC))));
    // -1 means not known. Up to version 5 the column is missing from the file, in 6 and 7 it is
    // there but NULL for this row: both must read the same.
    QCOMPARE(esiti[0].uscite, -1);
    QCOMPARE(esiti[0].secondi_fuori, -1);
    QCOMPARE(esiti[0].ricominciata, false);
    QCOMPARE(esiti[0].secondi_extra, -1);
    // Stored before the clients said it: not known, which is not "none".
    QVERIFY(!esiti[0].dopo_tempo.has_value());
    QList<QPair<QString, QString>> assegnati;
    QVERIFY2(a.leggi_nomi_assegnati(assegnati, errore), qPrintable(errore));
    // Also when the file had no table of corrections: the reading must succeed and find none.
    QCOMPARE(assegnati.size(), nomi_assegnati);
    QList<Scaricamento> scaricamenti;
    QVERIFY2(a.leggi_scaricamenti(scaricamenti, errore), qPrintable(errore));
    QCOMPARE(scaricamenti.size(), 1);
    QCOMPARE(scaricamenti[0].porta, quint16(0));

    // Every later table is there and takes its writes.
    EsitoRegistrato nuovo =
        esito(QStringLiteral("Carlo"), QStringLiteral("10.0.0.6"), 3, 3, {}, alle(9, 5));
    nuovo.uscite = 1;
    nuovo.secondi_fuori = 12;
    nuovo.ricominciata = true;
    nuovo.secondi_extra = 600;
    // Out of numerical order on purpose of the comparison below, which expects 7 and 2 in this
    // sequence.
    nuovo.dopo_tempo = QList<int>{7, 2};
    EsitoRegistrato in_tempo = nuovo;
    // An empty list says that nothing was given after time, unlike the missing value of the old
    // result; the two must stay distinct in the file.
    in_tempo.dopo_tempo = QList<int>{};
    QVERIFY2(a.registra_esiti({nuovo, in_tempo}, errore), qPrintable(errore));
    QVERIFY2(a.registra_non_conservati({{QStringLiteral("10.0.0.7"), 1}}, errore),
             qPrintable(errore));
    QVERIFY2(a.assegna_nome(QStringLiteral("carlo"), QStringLiteral("Carlo"),
                            QStringLiteral("Verdi Carlo"), errore),
             qPrintable(errore));
    RettificaDomanda rettifica;
    rettifica.domanda = 1;
    rettifica.tipo = TipoRettifica::Tutti;
    rettifica.quando = alle(10, 0);
    QVERIFY2(a.registra_rettifiche({rettifica}, errore), qPrintable(errore));
    QList<RettificaDomanda> rettifiche;
    QVERIFY2(a.leggi_rettifiche(rettifiche, errore), qPrintable(errore));
    QCOMPARE(rettifiche.size(), 1);
    // Emptied before the new reading, which must find the old result and the two new ones.
    esiti.clear();
    QVERIFY(a.leggi_esiti(esiti, errore));
    QCOMPARE(esiti.size(), 3);
    QCOMPARE(esiti[1].uscite, 1);
    QCOMPARE(esiti[1].secondi_fuori, 12);
    QCOMPARE(esiti[1].ricominciata, true);
    QCOMPARE(esiti[1].secondi_extra, 600);
    QCOMPARE(esiti[1].dopo_tempo, std::optional<QList<int>>(QList<int>{7, 2}));
    // A column that stored the empty list as NULL would give back a missing value and fail here.
    QCOMPARE(esiti[2].dopo_tempo, std::optional<QList<int>>(QList<int>{}));

    UscitaCentrale uscita(QStringLiteral("prova-uscita"));
    qlonglong quanti = -1;
    QVERIFY2(uscita.apri(percorso_, errore) && uscita.conta_in_attesa(quanti, errore),
             qPrintable(errore));
    // The two results just written join whatever was waiting: 1 + 2 = 3 for versions 1 and 3, 0 +
    // 2 = 2 from version 5 on.
    QCOMPARE(quanti, qlonglong(in_coda + 2));

    // Remains -1 if the file cannot be opened or queried, and so fails the comparisons below.
    int versione = -1;
    {
        // Read on a separate connection, to see what the file itself says; the block ends before
        // its name is removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("versione"));
        db.setDatabaseName(percorso_);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
            versione = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("versione"));
    QCOMPARE(versione, versione_schema_esiti());
    // Written as a number too: when the schema moves on this line fails until it is updated, which
    // is the moment to add a row for the version left behind.
    QCOMPARE(versione, 10);
}

void TestArchivio::scrittura_bloccata_da_un_altro_programma_data()
{
    // The number picks the case in the scrivi function of the test, where 3 falls under default.
    QTest::addColumn<int>("scrittura");
    QTest::newRow("risultati") << 0;
    QTest::newRow("scartati") << 1;
    QTest::newRow("scaricamenti") << 2;
    QTest::newRow("scartati non conservati") << 3;
}

void TestArchivio::scrittura_bloccata_da_un_altro_programma()
{
    QFETCH(int, scrittura);
    QString errore;
    ArchivioEsiti a;
    // The tables must be created before the other connection takes the lock, since creating them
    // is a write as well.
    QVERIFY2(a.apri(percorso_, Sincronia::Completa, false, errore), qPrintable(errore));
    QVERIFY2(a.controlla_per_il_servizio(errore), qPrintable(errore));
    // One write, used three times: under the lock, after it, and once its table is gone.
    const auto scrivi = [&](Errore& e) {
        switch (scrittura) {
        case 0:
            return a.registra_esiti(
                {esito(QStringLiteral("Anna"), QStringLiteral("10.0.0.5"), 1, 1, {}, alle(9, 0))},
                e);
        case 1:
            return a.registra_scartati(
                {{alle(9, 1), QStringLiteral("10.0.0.7"), QStringLiteral("motivo"), "x"}}, e);
        case 2:
            return a.registra_scaricamenti({{alle(9, 2), QStringLiteral("10.0.0.8"), false, 1}}, e);
        default:
            return a.registra_non_conservati({{QStringLiteral("10.0.0.9"), 2}}, e);
        }
    };

    // Declared before the connection and its query, so it runs after both are destroyed, also when
    // a failed check leaves the function early.
    const auto via = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("altro")); });
    QSqlDatabase altro =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("altro"));
    altro.setDatabaseName(percorso_);
    QVERIFY(altro.open());
    QSqlQuery q(altro);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its first
    // statement, and the store's write would go through.
    QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
    Errore e;
    QVERIFY(!scrivi(e));
    // The type, the helper and the message must agree: a caller can tell a lock from other
    // failures without reading the text.
    QCOMPARE(e.tipo, TipoErrore::Bloccato);
    QVERIFY(ArchivioEsiti::bloccato(e));
    QVERIFY(!e.messaggio.isEmpty());
    QVERIFY(q.exec(QStringLiteral("ROLLBACK")));

    // The same write goes through once the lock is gone; another failure is not a lock.
    e = {};
    // Goes through on the same store, so the refused attempt left no unfinished transaction in the
    // way.
    QVERIFY2(scrivi(e), qPrintable(e.messaggio));
    // risposte_errate and uscita_centrale refer to esiti, so they go before it. The tables of all
    // four writes are dropped, so that every row of the data meets a missing one.
    QVERIFY(q.exec(QStringLiteral("DROP TABLE risposte_errate")) &&
            q.exec(QStringLiteral("DROP TABLE uscita_centrale")) &&
            q.exec(QStringLiteral("DROP TABLE esiti")) &&
            q.exec(QStringLiteral("DROP TABLE scartati")) &&
            q.exec(QStringLiteral("DROP TABLE scaricamenti")) &&
            q.exec(QStringLiteral("DROP TABLE scartati_non_conservati")));
    QVERIFY(!scrivi(e));
    // A missing table will not come back by waiting, so it must not look like a lock to a caller
    // that tries again.
    QVERIFY2(e.tipo != TipoErrore::Bloccato && e.tipo != TipoErrore::Nessuno,
             qPrintable(e.messaggio));
    QVERIFY(!ArchivioEsiti::bloccato(e));
    // The query lets go of its statement before the connection closes; the guard then removes the
    // name.
    q.finish();
    altro.close();
}

QTEST_GUILESS_MAIN(TestArchivio)
#include "test_archivio.moc"
