/*
 * Follows classroom results from the local SQLite store to a central PostgreSQL database. A test
 * stores results through the archive, which queues them in the same file; a forwarder, or the
 * server program run as a child process, sends them to a throwaway cluster, and the test compares
 * the rows there, the length of the queue and the log lines. The tests share the cluster, one
 * inspecting connection named "prova" and the fixture members that init() renews and cleanup()
 * takes down. Checks that need SQLite alone come before the skip for a missing cluster, so they
 * run without PostgreSQL. main() gives that missing cluster its own exit code.
 */
#include "cluster_pg.h"

#include "../server/banco_server.h"
#include "../server/questionario_prova.h"

#include "core/esiti.h"
#include "server/centrale/centrale.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/uscita_centrale.h"
#include "server/servizio/server_quadrivo.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace prova;

namespace {

const Testo codice = "qv7k2m9x4p";
// CTest's SKIP_RETURN_CODE for this test (tests/central/CMakeLists.txt).
constexpr int codice_saltato = 77;
const Testo campo_consegna = "consegna    ";

// Builds result number n entirely from n, so a test can store a range and work out beforehand what
// must arrive. For n = 5 there are 5 % 3 = 2 wrong answers, question 2 answered 2 and question 3
// answered 3, which leaves 1 right out of 3. The apostrophe in the name makes the text awkward for
// SQL that is not quoted properly.
EsitoRegistrato esito(int n)
{
    EsitoRegistrato e;
    // The step of 1001 ms gives every result its own time and a millisecond part: result 1 is at
    // 09:00:01.001. A store that rounded to seconds would fail the comparison of times.
    e.ricevuto = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC).addMSecs(n * 1001);
    e.questionario = QStringLiteral("verifica.txt");
    e.nome = QStringLiteral("Alunno %1 d'Aosta").arg(n);
    e.ip_messaggio = QStringLiteral("10.0.%1.%2").arg(n / 250).arg(n % 250);
    e.ip_connessione = e.ip_messaggio;
    e.totale = 3;
    // 0, 1 or 2 wrong answers, so that the child table sees every case.
    for (int i = 0; i < n % 3; ++i)
        e.errate.append({i + 2, (n + i) % 4 + 1});
    // Must follow the loop above, since it counts the wrong answers that were added.
    e.esatte = e.totale - int(e.errate.size());
    e.impronta_questionario = QStringLiteral("ab12");
    e.titolo_questionario = QStringLiteral("Verifica di storia");
    return e;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. It calls initTestCase() once,
// init() and cleanup() around each test and each data row, and pairs a slot with the one of the
// same name ending in _data.
class TestCentrale : public QObject
{
    Q_OBJECT

  public:
    // Read by main() after the run. It is also true when the QPSQL driver is missing or the
    // cluster started but refused the connection.
    bool senza_postgresql() const { return !pg_pronto_; }

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stringa_di_connessione_data();
    void stringa_di_connessione();
    void risultati_di_un_file_precedente_in_coda();
    void risultato_importato_in_coda();
    void alcune_centinaia_di_risultati();
    void schema_creato_una_volta_e_versione_controllata();
    void database_fermato_a_meta_lezione();
    void reinvio_dopo_una_risposta_persa();
    void password_errata_poi_corretta();
    void tabelle_cancellate_a_meta_lezione();
    void csv_centrale_uguale_al_locale();
    void database_centrale_di_una_versione_precedente();
    void chiusura_invia_la_coda();
    void chiusura_con_il_database_fermo_poi_forward();
    void serve_fermato_invia_la_coda();
    void rettifiche_inoltrate_una_volta();

  private:
    // Runs quadrivo-server with `argomenti`; its exit code, standard output and error.
    int comando(const QStringList& argomenti, QByteArray& uscita, QByteArray& errori);
    // Tells whether the cluster can be used, and warns with the reason if not. A test calls it
    // just before its first step that needs PostgreSQL and skips on false.
    bool pronto();
    // Stores results da up to, but not including, a.
    void registra(int da, int a);
    void avvia_inoltro(const QString& conninfo);
    // Runs a query whose first column of the first row is a number and returns it, or -1 if the
    // query fails twice.
    qlonglong conta_centrali(const QString& sql = QStringLiteral("SELECT count(*) FROM esiti"));
    // Length of the queue in the results file, or -1 if the file cannot be read.
    qlonglong in_coda();
    // Log lines that contain `con`, in the order they were logged.
    QStringList righe(const QString& con) const;

    ClusterPg pg_;
    // Set once in initTestCase() and true only when the driver, the cluster and the first
    // connection all worked. The reason for a false is in perche_.
    bool pg_pronto_ = false;
    QString perche_;
    // Holds the results file of the current test; init() replaces it, so no test sees the queue of
    // another.
    std::unique_ptr<QTemporaryDir> dir_;
    QString percorso_;
    // The test's own handle on the results file. It is closed before a test changes the tables
    // underneath it.
    std::unique_ptr<ArchivioEsiti> archivio_;
    // Null until a test starts a forwarder; registra() checks this before waking it.
    std::unique_ptr<InoltroCentrale> inoltro_;
    // Lines from the forwarder, and from the classroom server where a test runs one, in a single
    // list. Tests count them to prove that a lasting fault is reported once.
    QStringList registro_;
};

// Prepares the shared cluster. Nothing here fails the run: each problem leaves pg_pronto_ false
// with a reason, and the checks that need only SQLite still go ahead.
void TestCentrale::initTestCase()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        perche_ = QStringLiteral("Qt's QPSQL driver is missing (Debian package libqt6sql6-psql)");
        return;
    }
    pg_pronto_ = pg_.avvia(perche_);
    if (!pg_pronto_) return;
    // libpq reads the password from the environment, and the child processes inherit it. It
    // therefore stays out of the connection strings, where the server refuses one.
    qputenv("PGPASSWORD", pg_.password.toUtf8());
    // The connection stays registered under this name after the local handle goes away, and the
    // other methods fetch it by that name.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("prova"));
    db.setConnectOptions(pg_.conninfo());
    if (!db.open()) {
        pg_pronto_ = false;
        perche_ =
            QStringLiteral("cannot connect to the throwaway cluster: ") + db.lastError().text();
    }
}

bool TestCentrale::pronto()
{
    if (!pg_pronto_) qWarning("central database tests SKIPPED: %s", qPrintable(perche_));
    return pg_pronto_;
}

void TestCentrale::init()
{
    // The log starts empty because the tests count exact numbers of lines.
    registro_.clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    percorso_ = dir_->filePath(QStringLiteral("esiti.sqlite"));
    archivio_ = std::make_unique<ArchivioEsiti>();
    QString errore;
    QVERIFY2(archivio_->apri(percorso_, Sincronia::Normale, false, errore), qPrintable(errore));
    if (!pg_pronto_) return;
    // An earlier test may have stopped the cluster and returned before starting it again.
    QVERIFY2(pg_.riavvia(), "the cluster does not start again");
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("prova"));
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1"))) { // reconnect after a stop in an earlier test
        db.close();
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    }
    // The tables go before the test rather than after it, so a test that failed halfway leaves
    // nothing for the next. One statement names them all, since risposte_errate refers to esiti
    // and PostgreSQL would not drop esiti alone.
    QVERIFY2(q.exec(QStringLiteral("DROP TABLE IF EXISTS risposte_errate, esiti, "
                                   "quadrivo_versione, scaricamenti, rettifiche")),
             qPrintable(q.lastError().text()));
}

void TestCentrale::cleanup()
{
    // The forwarder goes before the archive and before the log is read, because its callback
    // appends to registro_.
    inoltro_.reset();
    archivio_.reset();
    if (QTest::currentTestFailed())
        for (const QString& riga : std::as_const(registro_))
            qInfo("log: %s", qPrintable(riga));
    // The password never reaches the log, whatever went wrong.
    for (const QString& riga : std::as_const(registro_))
        QVERIFY2(!riga.contains(pg_.password) && !riga.contains(QStringLiteral("sbagliata-9")),
                 qPrintable(riga));
    if (pg_pronto_) pg_.riavvia();
}

// The batches close at 7 results or at the end of the range: registra(0, 12) makes one commit of 7
// and one of 5. An empty range stores nothing.
void TestCentrale::registra(int da, int a)
{
    QList<EsitoRegistrato> lotto;
    for (int n = da; n < a; ++n) {
        lotto.append(esito(n));
        // Commits of a few results each, as a class delivers.
        if (lotto.size() == 7 || n == a - 1) {
            QString errore;
            QVERIFY2(archivio_->registra_esiti(lotto, errore), qPrintable(errore));
            lotto.clear();
            // Woken only after the commit, so the rows are already in the file when the forwarder
            // looks. Without a forwarder they simply wait in the queue.
            if (inoltro_) inoltro_->sveglia();
        }
    }
}

// Starts a forwarder on the current results file, with waits far shorter than the time limits of
// the tests: 800 ms at most against 30 s. A test can thus see several retries without lasting
// long.
void TestCentrale::avvia_inoltro(const QString& conninfo)
{
    ConfigurazioneInoltro c;
    c.conninfo = conninfo;
    // The room that the tests and the commands they run ask for when they read results back.
    c.aula = QStringLiteral("lab3");
    c.percorso_esiti = percorso_;
    // Smaller than the 60 or 150 results some tests queue before starting, so those need more than
    // one batch.
    c.lotto = 50;
    c.attesa_minima_ms = 100;
    c.attesa_massima_ms = 800;
    c.controllo_ms = 200;
    c.registro = [this](const QString& riga) { registro_.append(riga); };
    inoltro_ = std::make_unique<InoltroCentrale>(c);
    inoltro_->avvia();
}

// Often polled before the central tables exist. The query then fails and gives -1, which matches
// no expected count, so the polling goes on.
qlonglong TestCentrale::conta_centrali(const QString& sql)
{
    // A second try on a fresh connection: the database may have been restarted since.
    for (int prova = 0; prova < 2; ++prova) {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("prova")));
        if (q.exec(sql) && q.next()) return q.value(0).toLongLong();
        // Closing the connection is what makes the second round work: QSqlDatabase::database()
        // opens a closed connection again when it is asked for it.
        QSqlDatabase::database(QStringLiteral("prova")).close();
    }
    return -1;
}

// Opens the file anew at each call through a connection of its own, so it sees what has been
// committed there, whoever wrote it. On failure it warns and returns -1, which no test takes for
// an empty queue.
qlonglong TestCentrale::in_coda()
{
    UscitaCentrale u(QStringLiteral("prova-uscita"));
    QString errore;
    qlonglong n = -1;
    if (!u.apri(percorso_, errore) || !u.conta_in_attesa(n, errore)) qWarning() << errore;
    return n;
}

QStringList TestCentrale::righe(const QString& con) const
{
    QStringList r;
    // A plain substring match: "sospeso" finds both the "centrale sospeso" and the "ancora
    // sospeso" lines, so the tests pick the longer text when they need only one kind.
    for (const QString& riga : registro_)
        if (riga.contains(con)) r.append(riga);
    return r;
}

// The second column is a fragment that the refusal must contain. The refused rows cover a password
// under two keywords, in capitals with blanks around the equals sign, and inside a URI, then a
// wrong separator and a string of blanks only.
void TestCentrale::stringa_di_connessione_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("errore"); // empty: accepted
    QTest::newRow("chiave=valore") << "host=db.scuola.lan dbname=quadrivo user=aula3"
                                   << "";
    QTest::newRow("file delle password") << "host=db user=a passfile=/etc/quadrivo/pgpass"
                                         << "";
    QTest::newRow("password") << "host=db user=a password=segreta"
                              << "PGPASSWORD";
    QTest::newRow("PASSWORD con spazi") << "host=db  PASSWORD = segreta"
                                        << "PGPASSWORD";
    QTest::newRow("password della chiave TLS") << "host=db sslpassword=segreta"
                                               << "PGPASSWORD";
    QTest::newRow("URI con password") << "postgresql://a:segreta@db/quadrivo"
                                      << "chiave=valore";
    QTest::newRow("punto e virgola") << "host=db;user=a"
                                     << "';'";
    QTest::newRow("vuota") << "  "
                           << "stringa di connessione";
}

void TestCentrale::stringa_di_connessione()
{
    QFETCH(QString, conninfo);
    QFETCH(QString, errore);
    QString e;
    // An empty expected fragment means the string must be accepted. The next check then passes by
    // itself, since every string contains the empty one.
    QCOMPARE(controlla_connessione_centrale(conninfo, e), errore.isEmpty());
    QVERIFY2(e.contains(errore), qPrintable(e));
    // A refusal must not repeat the password it refuses, as the message may end up on a screen or
    // in a log.
    QVERIFY(!e.contains(QStringLiteral("segreta")));
}

// Turns a current file back into an older one by dropping the queue table and lowering the version
// number. Opening it again must queue the 3 results already there, and 2 new ones then make 5.
void TestCentrale::risultati_di_un_file_precedente_in_coda()
{
    registra(0, 3);
    // Closed first, so that the store has no connection open on the file while its tables change
    // and has to go through its opening steps again.
    archivio_.reset();
    // A store written before the outbox existed.
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prova-vecchio"));
        db.setDatabaseName(percorso_);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP TABLE uscita_centrale")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=4")));
        db.close();
    }
    // Outside the block because Qt wants no QSqlDatabase or QSqlQuery still using a connection
    // when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("prova-vecchio"));
    archivio_ = std::make_unique<ArchivioEsiti>();
    QString errore;
    QVERIFY2(archivio_->apri(percorso_, Sincronia::Normale, false, errore), qPrintable(errore));
    QCOMPARE(in_coda(), 3);
    registra(3, 5);
    QCOMPARE(in_coda(), 5);
    // The skip comes only now, so the upgrade above is tested even where PostgreSQL is missing.
    if (!pronto()) QSKIP(qPrintable(perche_));
    // The keys made by the upgrade are taken by the central database as well.
    avvia_inoltro(pg_.conninfo());
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    // Five different keys show that those made by the upgrade differ from each other and from the
    // two made on storing.
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(DISTINCT chiave) FROM esiti")), 5);
}

void TestCentrale::risultato_importato_in_coda()
{
    // A result rescued on the student's PC and imported later reaches the central database too,
    // once.
    registra(0, 2);
    EsitoRegistrato salvato = esito(2);
    salvato.impronta = QStringLiteral("c0ffee");
    salvato.importato_da = QStringLiteral("20261216-101502_Alunno_2.esito");
    // Starts with the opposite of the expected answer, so the check below proves that the call set
    // it.
    bool gia_presente = true;
    QString errore;
    QVERIFY2(archivio_->importa_esito(salvato, gia_presente, errore), qPrintable(errore));
    QVERIFY(!gia_presente);
    QCOMPARE(in_coda(), 3);
    // The same record again: the call succeeds, reports it as already present and adds nothing to
    // the queue.
    QVERIFY2(archivio_->importa_esito(salvato, gia_presente, errore), qPrintable(errore));
    QVERIFY(gia_presente);
    QCOMPARE(in_coda(), 3);
    if (!pronto()) QSKIP(qPrintable(perche_));
    avvia_inoltro(pg_.conninfo());
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM esiti")), 3);
}

// Forwards 300 results, half queued before the start and half stored during the sending, then
// compares the central records with the local ones field by field.
void TestCentrale::alcune_centinaia_di_risultati()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    registra(0, 150);
    avvia_inoltro(pg_.conninfo());
    registra(150, 300); // while it forwards
    // The central count is awaited before the queue, because a result is marked as sent only after
    // the central commit. For a moment all 300 can be there with the last batch still queued here.
    QTRY_COMPARE_WITH_TIMEOUT(conta_centrali(), 300, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 10000);

    // Read back as `results --central` does: the same records the local store gives.
    DatabaseCentrale lettura(QStringLiteral("prova-lettura"));
    QString errore;
    QVERIFY2(lettura.apri(pg_.conninfo(), false, errore), qPrintable(errore));
    QList<EsitoRegistrato> centrali;
    // With no room given, results are not filtered by room; asking for lab4 further down gives
    // none.
    QVERIFY2(lettura.leggi_esiti(QString(), centrali, errore), qPrintable(errore));
    QList<EsitoRegistrato> locali;
    QVERIFY2(archivio_->leggi_esiti(locali, errore), qPrintable(errore));
    QCOMPARE(centrali.size(), 300);
    // Compared position by position, so both reads must also return the results in the same order.
    for (int i = 0; i < 300; ++i) {
        const EsitoRegistrato& c = centrali[i];
        const EsitoRegistrato& l = locali[i];
        QCOMPARE(c.ricevuto, l.ricevuto);
        QCOMPARE(c.nome, l.nome);
        QCOMPARE(c.ip_messaggio, l.ip_messaggio);
        QCOMPARE(c.ip_connessione, l.ip_connessione);
        QCOMPARE(c.esatte, l.esatte);
        QCOMPARE(c.totale, l.totale);
        QCOMPARE(c.errate, l.errate);
        QCOMPARE(c.questionario, l.questionario);
        QCOMPARE(c.aula, QStringLiteral("lab3"));
        QCOMPARE(c.titolo_questionario, QStringLiteral("Verifica di storia"));
        QCOMPARE(c.impronta_questionario, QStringLiteral("ab12"));
    }
    QList<EsitoRegistrato> altra_aula;
    QVERIFY(lettura.leggi_esiti(QStringLiteral("lab4"), altra_aula, errore));
    QVERIFY(altra_aula.isEmpty());
    // Every three results in a row have 0, 1 and 2 wrong answers, 3 in all, so 300 results make
    // 100 times 3.
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM risposte_errate")), 300);
    // No interruption was reported and the connection was announced once, even though results kept
    // arriving while the forwarder worked.
    QCOMPARE(righe(QStringLiteral("sospeso")), QStringList());
    QCOMPARE(righe(QStringLiteral("collegato")).size(), 1);
}

// Covers the three states a connecting program can find: no tables, tables of the current version,
// and tables of a later one.
void TestCentrale::schema_creato_una_volta_e_versione_controllata()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    QString errore;
    {
        DatabaseCentrale solo_lettura(QStringLiteral("prova-a"));
        // The second argument says whether the tables may be created. Without it, an empty
        // database is refused instead of being filled in by a reader.
        QVERIFY(!solo_lettura.apri(pg_.conninfo(), false, errore));
        QVERIFY2(errore.contains(QStringLiteral("nessun server")), qPrintable(errore));
    }
    // The second opening finds the tables in place and must leave them alone, with still a single
    // version row.
    for (int volta = 0; volta < 2; ++volta) {
        DatabaseCentrale db(QStringLiteral("prova-b"));
        QVERIFY2(db.apri(pg_.conninfo(), true, errore), qPrintable(errore));
    }
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM quadrivo_versione")), 1);
    QCOMPARE(conta_centrali(QStringLiteral("SELECT max(versione) FROM quadrivo_versione")),
             versione_schema_centrale());
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("prova")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO quadrivo_versione (versione) VALUES (99)")));
    // A later version is refused in both modes, so an older program neither changes nor reads
    // tables it does not know.
    for (const bool prepara : {true, false}) {
        DatabaseCentrale db(QStringLiteral("prova-c"));
        QVERIFY(!db.apri(pg_.conninfo(), prepara, errore));
        QVERIFY2(errore.contains(QStringLiteral("più recente")), qPrintable(errore));
    }
}

// Students deliver to a real server while the cluster is stopped and started again. It checks that
// they get their confirmation all the same, that no result is lost or doubled, and that the log
// reports one interruption and one resumption.
void TestCentrale::database_fermato_a_meta_lezione()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    // The real classroom server on the loopback, its outbox read by the forwarder.
    ConfigurazioneServer config;
    config.questionario = prepara_questionario(questionario(), codice);
    QVERIFY(!config.questionario.ha_errori());
    config.nome_questionario = QStringLiteral("prova.txt");
    config.percorso_esiti = percorso_;
    config.sincronia = Sincronia::Normale;
    config.registro = [this](const QString& riga) { registro_.append(riga); };
    ServerQuadrivo server(config);
    const quint16 porta = ascolta_su_loopback(server);
    QVERIFY(porta != 0);
    avvia_inoltro(pg_.conninfo());
    // This signal takes the place of the wake-up in registra(), since here the server stores the
    // results and not the test.
    connect(&server, &ServerQuadrivo::esito_registrato, inoltro_.get(), &InoltroCentrale::sveglia);

    // Delivers as students da up to a, excluding a, one connection after the other. The names
    // differ by number, so counting distinct names later reveals a lost or repeated result.
    const auto consegna = [&](int da, int a) {
        for (int n = da; n < a; ++n) {
            EsitoStudente e;
            e.nome = Testo("STUDENTE ") + QByteArray::number(n);
            e.ip_messaggio = "192.0.2.7";
            e.totale = 3;
            e.esatte = 2;
            e.errate = {{3, 4}};
            Cliente c(porta);
            QVERIFY(c.connesso());
            c.invia(cifra(componi_esiti(campo_consegna, e)));
            QVERIFY(c.attendi_chiusura());
            // Acknowledged whatever the central database is doing.
            QCOMPARE(c.in_chiaro(), risposta_conferma);
        }
    };
    consegna(0, 15);
    QTRY_COMPARE_WITH_TIMEOUT(conta_centrali(), 15, 30000);

    QVERIFY(pg_.ferma());
    consegna(15, 40);
    QTRY_VERIFY_WITH_TIMEOUT(!righe(QStringLiteral("sospeso")).isEmpty(), 30000);
    QTest::qWait(2500); // several retries, none of them logged again
    // Taken after the retries and compared again at the end, to show that coming back adds no
    // second line of this kind.
    const QStringList sospeso = righe(QStringLiteral("centrale sospeso"));
    QVERIFY2(sospeso.size() == 1, qPrintable(sospeso.join(QLatin1Char('\n'))));
    // At most one more line, when the cause has changed (lost connection, then refused).
    QVERIFY(righe(QStringLiteral("ancora sospeso")).size() <= 1);
    // At least the 25 delivered during the stop. There can be more, because the stop may fall
    // between a central commit and the marking here, and those results are then still queued.
    QVERIFY(in_coda() >= 25);

    QVERIFY(pg_.riavvia());
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    // 15 before the stop and 25 during it. With 40 different names as well, nothing was stored
    // twice.
    QCOMPARE(conta_centrali(), 40);
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(DISTINCT nome) FROM esiti")), 40);
    // Counts the rows that break the rule, so 0 means that every result arrived with its
    // questionnaire's fingerprint and title.
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM esiti WHERE "
                                           "impronta_questionario = '' OR titolo_questionario "
                                           "<> 'riga libera'")),
             0);
    // Awaited rather than checked at once, since the queue can be empty before the line is logged.
    QTRY_COMPARE_WITH_TIMEOUT(righe(QStringLiteral("ripreso")).size(), 1, 5000);
    QCOMPARE(righe(QStringLiteral("centrale sospeso")), sospeso);
    QVERIFY(righe(QStringLiteral("ancora sospeso")).size() <= 1);
}

void TestCentrale::reinvio_dopo_una_risposta_persa()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    registra(0, 60);
    avvia_inoltro(pg_.conninfo());
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    // Stopped before the marks are changed by hand; a running forwarder would send the rows again
    // at once and upset the count of 40.
    inoltro_.reset();
    // What a reply lost after the central commit leaves behind: committed there, still
    // unmarked here.
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prova-sqlite"));
        db.setDatabaseName(percorso_);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("UPDATE uscita_centrale SET inviato = NULL WHERE esito "
                                      "% 2 = 0")));
        // The 60 results have the numbers 1 to 60, of which 30 are even.
        QCOMPARE(q.numRowsAffected(), 30);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prova-sqlite"));
    registra(60, 70);
    // The 30 unmarked again plus the 10 just stored.
    QCOMPARE(in_coda(), 40);
    avvia_inoltro(pg_.conninfo());
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    // The 30 sent a second time were recognised: 60 + 10 rows, not 100.
    QCOMPARE(conta_centrali(), 70);
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(DISTINCT nome) FROM esiti")), 70);
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM risposte_errate")),
             qlonglong(69)); // 0, 1 and 2 for every three results; result 69 has none
}

// Starts the forwarder with a wrong password in a password file, then corrects the file. The
// forwarder must keep the queue, report the cause once and get through by itself, without a
// restart.
void TestCentrale::password_errata_poi_corretta()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    const QByteArray da_ambiente = qgetenv("PGPASSWORD");
    // PGPASSWORD takes precedence over a password file in libpq, so the wrong password would never
    // be tried while it is set. The "prova" connection is already open and does not need it.
    qunsetenv("PGPASSWORD");
    // Restores the variable on every way out, including a failed check, because the later tests
    // and their child processes rely on it.
    const auto ripristina = qScopeGuard([&] { qputenv("PGPASSWORD", da_ambiente); });
    // A password file, as ~/.pgpass: host:port:database:user:password, private to its owner.
    const QString file = dir_->filePath(QStringLiteral("pgpass"));
    const auto scrivi = [&](const QString& password) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n")
                    .arg(pg_.porta)
                    .arg(pg_.utente, password)
                    .toUtf8());
        f.close();
        // On Unix, libpq ignores a password file that group or others can read, and the test would
        // then fail for another reason.
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    };
    // cleanup() looks for this same text in the log, so the wrong password must not show up there
    // either.
    scrivi(QStringLiteral("sbagliata-9"));
    registra(0, 12);
    avvia_inoltro(pg_.conninfo(QStringLiteral("passfile=") + file));
    QTRY_VERIFY_WITH_TIMEOUT(!righe(QStringLiteral("sospeso")).isEmpty(), 30000);
    QTest::qWait(1500);
    const QStringList sospeso = righe(QStringLiteral("sospeso"));
    // The same cause at every retry: said once.
    QCOMPARE(sospeso.size(), 1);
    QVERIFY2(sospeso[0].contains(QStringLiteral("password authentication failed")),
             qPrintable(sospeso[0]));
    QCOMPARE(in_coda(), 12);
    // Asks the catalogue because a query on esiti itself would fail while the table does not exist
    // and give -1 instead of 0.
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = "
                                           "'esiti'")),
             0);

    scrivi(pg_.password); // the teacher fixes the file: the next retry goes through
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    QCOMPARE(conta_centrali(), 12);
    QTRY_COMPARE_WITH_TIMEOUT(righe(QStringLiteral("ripreso")).size(), 1, 5000);
}

// Drops the two result tables under a connected forwarder and leaves the version table, so the
// recorded version says the schema is there although it is not.
void TestCentrale::tabelle_cancellate_a_meta_lezione()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    registra(0, 10);
    avvia_inoltro(pg_.conninfo());
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("prova")));
    QVERIFY(q.exec(QStringLiteral("DROP TABLE risposte_errate, esiti")));
    registra(10, 20);
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    // Refused once, said once; the tables come back and the new results arrive.
    const QStringList sospeso = righe(QStringLiteral("centrale sospeso"));
    QCOMPARE(sospeso.size(), 1);
    QVERIFY2(sospeso[0].contains(QStringLiteral("does not exist")), qPrintable(sospeso[0]));
    // Only results 10 to 19. The first ten were already marked as sent, so they are not sent again
    // to the new tables.
    QCOMPARE(conta_centrali(), 10);
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM quadrivo_versione")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(righe(QStringLiteral("ripreso")).size(), 1, 5000);
}

// Returns -1 for a run that crashes or exceeds two minutes, which no expected exit code equals. On
// a timeout the two output arguments keep their earlier content.
int TestCentrale::comando(const QStringList& argomenti, QByteArray& uscita, QByteArray& errori)
{
    QProcess p;
    // Relative paths and files the program may leave behind fall in the temporary folder.
    p.setWorkingDirectory(dir_->path());
    p.start(QStringLiteral(QUADRIVO_SERVER), argomenti);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    uscita = p.readAllStandardOutput();
    errori = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Stores seven results chosen to bring out the remarks of the CSV, forwards them, and requires the
// central CSV to match the local one byte for byte.
void TestCentrale::csv_centrale_uguale_al_locale()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    // Each thing the local CSV shows: departures, an import, and every reason to check a
    // result by hand.
    QString errore;
    QVERIFY(archivio_->registra_scaricamenti(
        {{esito(0).ricevuto.addSecs(-60), QStringLiteral("10.0.0.1"), false, 50001},
         {esito(0).ricevuto.addSecs(-60), QStringLiteral("10.0.0.2"), false, 50002},
         {esito(0).ricevuto.addSecs(-60), QStringLiteral("10.0.0.9"), true, 50009}},
        errore));
    QList<EsitoRegistrato> esiti;
    for (int n = 0; n < 5; ++n)
        esiti.append(esito(n));
    // Result 0 has no wrong answers, so with these values its line ends in 2,35,100.00. Result 1
    // has one, and gives 0,0,66.67.
    esiti[0].ip_messaggio = esiti[0].ip_connessione = QStringLiteral("10.0.0.1");
    esiti[0].uscite = 2;
    esiti[0].secondi_fuori = 35;
    // Differs from the first name only in capitals and a trailing blank. The two must count as one
    // name, hence "consegna 2 di 2" below.
    esiti[1].nome = QStringLiteral("alunno 0 D'AOSTA "); // the same name again
    esiti[1].ip_messaggio = esiti[1].ip_connessione = QStringLiteral("10.0.0.1");
    esiti[1].uscite = 0;
    esiti[1].secondi_fuori = 0;
    esiti[2].ip_connessione = QStringLiteral("10.0.0.3"); // never downloaded, another address
    esiti[3].nome = QStringLiteral("ROSSI MARIO");
    esiti[3].ip_messaggio = esiti[3].ip_connessione = QStringLiteral("10.0.0.9");
    esiti[4].ip_messaggio = esiti[4].ip_connessione = QStringLiteral("10.0.0.2");
    for (EsitoRegistrato& e : esiti)
        e.impronta = QStringLiteral("impronta-%1").arg(e.nome);
    QVERIFY2(archivio_->registra_esiti(esiti, errore), qPrintable(errore));
    // One import from an address that downloaded and one from an address that did not; only the
    // second is expected to carry a remark about its PC.
    for (const QString& ip : {QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.4")}) {
        EsitoRegistrato importato = esito(ip.endsWith(QLatin1Char('2')) ? 7 : 8);
        importato.ip_messaggio = importato.ip_connessione = ip;
        importato.impronta = QStringLiteral("importato-") + ip;
        importato.importato_da = QStringLiteral("20261216-1015_%1.esito").arg(ip);
        bool gia_presente = true;
        QVERIFY2(archivio_->importa_esito(importato, gia_presente, errore), qPrintable(errore));
    }

    QByteArray uscita;
    QByteArray errori;
    QCOMPARE(comando({QStringLiteral("forward"), QStringLiteral("--results"), percorso_,
                      QStringLiteral("--central"), pg_.conninfo(), QStringLiteral("--room"),
                      QStringLiteral("lab3")},
                     uscita, errori),
             0);
    // Five results stored directly and two imported.
    QVERIFY2(uscita.contains("7 risultati di ") && uscita.endsWith("ancora in coda: 0\n"),
             uscita + errori);
    QCOMPARE(in_coda(), 0);

    QByteArray locale;
    QCOMPARE(comando({QStringLiteral("results"), QStringLiteral("--results"), percorso_,
                      QStringLiteral("--csv")},
                     locale, errori),
             0);
    QByteArray centrale;
    QCOMPARE(comando({QStringLiteral("results"), QStringLiteral("--results"), percorso_,
                      QStringLiteral("--central"), pg_.conninfo(), QStringLiteral("--room"),
                      QStringLiteral("lab3"), QStringLiteral("--csv")},
                     centrale, errori),
             0);
    // Comes from the central run just above: given the results file too, it reports how many of
    // the file's results are still missing centrally.
    QVERIFY2(errori.contains("non ancora nel database centrale: 0"), errori.constData());
    for (const char* atteso :
         {",2,35,100.00,\r\n", ",0,0,66.67,\r\n", "nome già consegnato (consegna 2 di 2 con questo nome)",
          "10.0.0.3 non ha mai scaricato il questionario",
          "indirizzo nel messaggio 10.0.0.2 diverso da quello della connessione 10.0.0.3",
          "nome di esempio non cambiato", "10.0.0.9 non ha mai scaricato",
          "importato: il PC 10.0.0.4 non risulta", "sì (20261216-1015_10.0.0.2.esito)"})
        QVERIFY2(locale.contains(atteso), atteso);
    // The header line and seven results.
    QCOMPARE(locale.count('\n'), 8);
    QCOMPARE(centrale, locale);
}

// Builds the first version of the central schema by hand, with one result in it, then checks that
// opening it brings it up to date without inventing values for the columns it lacked.
void TestCentrale::database_centrale_di_una_versione_precedente()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    // The central tables as the first version made them, with a result forwarded then.
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("prova")));
    // Written out in full rather than made by the program's own code, so these tables stay as they
    // are when the current schema changes. The order matters: currval() needs the insert into
    // esiti just before it.
    for (const char* sql : {
             "CREATE TABLE quadrivo_versione (versione integer NOT NULL, aggiornato timestamptz "
             "NOT NULL DEFAULT now())",
             "INSERT INTO quadrivo_versione (versione) VALUES (1)",
             "CREATE TABLE esiti (id bigserial PRIMARY KEY, chiave uuid NOT NULL UNIQUE, aula "
             "text NOT NULL, impronta_questionario text NOT NULL, titolo_questionario text NOT "
             "NULL, file_questionario text NOT NULL, nome text NOT NULL, ip_messaggio text NOT "
             "NULL, ip_connessione text NOT NULL, esatte integer NOT NULL, totale integer NOT "
             "NULL, ricevuto timestamptz NOT NULL, inoltrato timestamptz NOT NULL DEFAULT now())",
             "CREATE TABLE risposte_errate (esito bigint NOT NULL REFERENCES esiti(id) ON DELETE "
             "CASCADE, ordine integer NOT NULL, domanda integer NOT NULL, risposta integer NOT "
             "NULL, PRIMARY KEY (esito, ordine))",
             "CREATE INDEX esiti_aula_questionario ON esiti (aula, impronta_questionario)",
             "CREATE INDEX esiti_nome ON esiti (nome)",
             "CREATE INDEX risposte_errate_domanda ON risposte_errate (domanda)",
             "INSERT INTO esiti (chiave, aula, impronta_questionario, titolo_questionario, "
             "file_questionario, nome, ip_messaggio, ip_connessione, esatte, totale, ricevuto) "
             "VALUES ('0123456789abcdef0123456789abcdef', 'lab3', 'ab12', 'Verifica', "
             "'verifica.txt', 'Vecchio Studente', '10.9.9.9', '10.9.9.9', 1, 3, "
             "'2026-12-15 09:00:00+00')",
             "INSERT INTO risposte_errate VALUES (currval('esiti_id_seq'), 1, 2, 4)",
         })
        QVERIFY2(q.exec(QLatin1String(sql)), qPrintable(q.lastError().text()));

    // A reader brings it up to date and reads the old result, with nothing it never had.
    QString errore;
    QList<EsitoRegistrato> centrali;
    QSet<QString> scaricati;
    {
        DatabaseCentrale lettura(QStringLiteral("prova-lettura"));
        // The second argument is false, as for a reader that may not create the tables; an
        // existing older schema is brought up to date all the same.
        QVERIFY2(lettura.apri(pg_.conninfo(), false, errore), qPrintable(errore));
        QVERIFY2(lettura.leggi_esiti(QStringLiteral("lab3"), centrali, errore), qPrintable(errore));
        QVERIFY2(lettura.leggi_scaricati(QStringLiteral("lab3"), scaricati, errore),
                 qPrintable(errore));
    }
    // Still one row, so the upgrade replaces the version number instead of adding a second.
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM quadrivo_versione")), 1);
    QCOMPARE(conta_centrali(QStringLiteral("SELECT max(versione) FROM quadrivo_versione")),
             versione_schema_centrale());
    QCOMPARE(centrali.size(), 1);
    QCOMPARE(centrali[0].nome, QStringLiteral("Vecchio Studente"));
    QCOMPARE(centrali[0].errate, (QList<RispostaErrata>{{2, 4}}));
    // -1 stands for not recorded, which differs from the 0 of a student who never left.
    QCOMPARE(centrali[0].uscite, -1);
    QCOMPARE(centrali[0].secondi_fuori, -1);
    QVERIFY(!centrali[0].importato());
    // Forwarded before downloads were kept: it cannot be called "never downloaded".
    QCOMPARE(scaricati, QSet<QString>{QStringLiteral("10.9.9.9")});

    // The next classroom adds to it with every column.
    EsitoRegistrato nuovo = esito(1);
    nuovo.uscite = 3;
    nuovo.secondi_fuori = 40;
    QVERIFY2(archivio_->registra_esiti({nuovo}, errore), qPrintable(errore));
    avvia_inoltro(pg_.conninfo());
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 30000);
    // scaricamento_noto is true for the new result, so for this one a missing download does mean
    // something.
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM esiti WHERE uscite = 3 AND "
                                           "secondi_fuori = 40 AND scaricamento_noto")),
             1);
    // Emptied so that the addresses found below can only come from the second reading.
    scaricati.clear();
    DatabaseCentrale lettura(QStringLiteral("prova-lettura-2"));
    QVERIFY2(lettura.apri(pg_.conninfo(), false, errore), qPrintable(errore));
    QVERIFY2(lettura.leggi_scaricati(QString(), scaricati, errore), qPrintable(errore));
    QCOMPARE(scaricati, QSet<QString>{QStringLiteral("10.9.9.9")});
}

// Checks that svuota() sends what is still queued at closing time. The interval between looks is
// ten minutes, so nothing but the stop can pick up the last results.
void TestCentrale::chiusura_invia_la_coda()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    registra(0, 5);
    ConfigurazioneInoltro c;
    c.conninfo = pg_.conninfo();
    c.aula = QStringLiteral("lab3");
    c.percorso_esiti = percorso_;
    c.controllo_ms = 600000; // no look at the outbox but the stop's
    c.registro = [this](const QString& riga) { registro_.append(riga); };
    inoltro_ = std::make_unique<InoltroCentrale>(c);
    inoltro_->avvia();
    QTRY_COMPARE_WITH_TIMEOUT(conta_centrali(), 5, 30000);
    // The first five must be marked before the others are stored, or the queue below would not be
    // exactly 30.
    QTRY_COMPARE_WITH_TIMEOUT(in_coda(), 0, 10000);
    // The last results of the lesson, stored without waking the forwarder.
    QList<EsitoRegistrato> ultimi;
    // Stored through the archive directly, because registra() would wake the forwarder.
    for (int n = 5; n < 35; ++n)
        ultimi.append(esito(n));
    QString errore;
    QVERIFY2(archivio_->registra_esiti(ultimi, errore), qPrintable(errore));
    QCOMPARE(in_coda(), 30);

    // svuota() returns the number of results left in the queue, with its argument as the time
    // limit in milliseconds.
    QCOMPARE(inoltro_->svuota(10000), 0);
    QCOMPARE(in_coda(), 0);
    QCOMPARE(conta_centrali(), 35);
    const QStringList chiusura = righe(QStringLiteral("alla chiusura"));
    QCOMPARE(chiusura, QStringList{QStringLiteral(
                           "alla chiusura: 30 risultati inviati al database centrale")});
}

// Stops the forwarder with the cluster down, then sends the queue it left with the forward
// command, first while the database is still away and then once it is back.
void TestCentrale::chiusura_con_il_database_fermo_poi_forward()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    avvia_inoltro(pg_.conninfo());
    registra(0, 3);
    QTRY_COMPARE_WITH_TIMEOUT(conta_centrali(), 3, 30000);
    QVERIFY(pg_.ferma());
    registra(3, 13);
    QTRY_VERIFY_WITH_TIMEOUT(!righe(QStringLiteral("centrale sospeso")).isEmpty(), 30000);

    // A stop while the database is away leaves the queue in the file, and says so.
    QCOMPARE(inoltro_->svuota(3000), 10);
    const QStringList chiusura = righe(QStringLiteral("alla chiusura"));
    QCOMPARE(chiusura.size(), 1);
    QVERIFY2(chiusura[0].startsWith(QStringLiteral("alla chiusura: 0 risultati inviati al "
                                                   "database centrale; 10 restano in coda in ") +
                                    percorso_),
             qPrintable(chiusura[0]));
    // Removed before the command runs, so the results that arrive later can only have been sent by
    // the command.
    inoltro_.reset();

    QByteArray uscita;
    QByteArray errori;
    const QStringList forward = {QStringLiteral("forward"),
                                 QStringLiteral("--results"),
                                 percorso_,
                                 QStringLiteral("--central"),
                                 pg_.conninfo(),
                                 QStringLiteral("--room"),
                                 QStringLiteral("lab3")};
    // A database out of reach gives exit code 1 and leaves the 10 results in the queue for another
    // try.
    QCOMPARE(comando(forward, uscita, errori), 1);
    QVERIFY2(errori.contains("database centrale: ") &&
                 errori.contains("(in coda in " + percorso_.toUtf8() + ": 10 risultati)"),
             errori.constData());
    QCOMPARE(in_coda(), 10);

    // The database is back: the command sends the file's queue, once.
    QVERIFY(pg_.riavvia());
    QCOMPARE(comando(forward, uscita, errori), 0);
    QCOMPARE(uscita, "10 risultati di " + percorso_.toUtf8() +
                         " inviati al database centrale (aula lab3); ancora in coda: 0\n");
    QCOMPARE(in_coda(), 0);
    QCOMPARE(conta_centrali(), 13);
    // Running it again is harmless: nothing is queued, 0 results are sent and the central count
    // stays at 13.
    QCOMPARE(comando(forward, uscita, errori), 0);
    QCOMPARE(uscita, "0 risultati di " + percorso_.toUtf8() +
                         " inviati al database centrale (aula lab3); ancora in coda: 0\n");
    QCOMPARE(conta_centrali(), 13);

    // What the command refuses before it touches anything.
    QCOMPARE(comando({QStringLiteral("forward"), QStringLiteral("--results"), percorso_,
                      QStringLiteral("--central"), pg_.conninfo()},
                     uscita, errori),
             2);
    QVERIFY2(errori.contains("--room AULA"), errori.constData());
    QCOMPARE(comando({QStringLiteral("forward"), QStringLiteral("--results"),
                      dir_->filePath(QStringLiteral("nessuno.sqlite")), QStringLiteral("--central"),
                      pg_.conninfo(), QStringLiteral("--room"), QStringLiteral("lab3")},
                     uscita, errori),
             1);
    QVERIFY2(errori.contains("non trovato"), errori.constData());
}

// Runs the real serve command, waits until it reports the central connection, then ends it with
// SIGTERM and checks the order of its closing lines.
void TestCentrale::serve_fermato_invia_la_coda()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    // The real command: served with --central, stopped as the service manager stops it.
    const QString file = dir_->filePath(QStringLiteral("verifica.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(testata() + domanda("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3"}, "1"));
    }
    // Started as root, the server goes on as nobody: the folder must be open to it.
    QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther));
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    // Port 0 lets the system choose a free one, so the test does not clash with a server already
    // running.
    p.start(QStringLiteral(QUADRIVO_SERVER),
            {QStringLiteral("serve"), file, QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
             QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--results"), percorso_,
             QStringLiteral("--sync"), QStringLiteral("normal"), QStringLiteral("--central"),
             pg_.conninfo(), QStringLiteral("--room"), QStringLiteral("lab3")});
    QVERIFY(p.waitForStarted(10000));
    QByteArray log;
    // At most 300 rounds of 100 ms, about 30 s, and fewer if the program ends early. The text is
    // accumulated because a line may arrive in pieces.
    for (int i = 0;
         i < 300 && !log.contains("database centrale collegato") && p.state() == QProcess::Running;
         ++i) {
        p.waitForReadyRead(100);
        log += p.readAllStandardError();
    }
    QVERIFY2(log.contains("database centrale collegato"), log.constData());
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(60000));
    // Collects what was written between the last read and the exit, which includes the closing
    // lines.
    log += p.readAllStandardError();
    QCOMPARE(p.exitCode(), 0);
    // Nobody delivered anything, so the number is 0, but the line must still appear.
    QVERIFY2(log.contains("alla chiusura: 0 risultati inviati al database centrale\n"),
             log.constData());
    // The queue is dealt with before the server declares itself stopped.
    QVERIFY2(log.indexOf("alla chiusura") < log.indexOf("quadrivo-server: fermato"),
             log.constData());
}

// Stores two corrections of the answer key, forwards them, sends them again after removing their
// marks, and checks that the central database keeps two and applies them when results are read.
void TestCentrale::rettifiche_inoltrate_una_volta()
{
    if (!pronto()) QSKIP(qPrintable(perche_));
    registra(0, 6);
    // Question 2 right for everybody, question 3 void: every result is 2 out of 2.
    RettificaDomanda tutti;
    tutti.domanda = 2;
    tutti.tipo = TipoRettifica::Tutti;
    tutti.chiave_originale = 1;
    tutti.impronta_questionario = QStringLiteral("ab12");
    tutti.chi = QStringLiteral("prof. Neri");
    tutti.da_dove = QStringLiteral("riga di comando su lab3");
    tutti.quando = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    tutti.motivo = QStringLiteral("due risposte giuste");
    // Copied to keep the author, the origin and the questionnaire's fingerprint equal; the
    // question, kind, reason and time are then changed.
    RettificaDomanda annullata = tutti;
    annullata.domanda = 3;
    annullata.tipo = TipoRettifica::Annullata;
    annullata.motivo.clear();
    annullata.quando = tutti.quando.addSecs(60);
    QString errore;
    QVERIFY2(archivio_->registra_rettifiche({tutti, annullata}, errore), qPrintable(errore));

    const QStringList forward = {QStringLiteral("forward"), QStringLiteral("--results"),
                                 percorso_, QStringLiteral("--central"), pg_.conninfo(),
                                 QStringLiteral("--room"), QStringLiteral("lab3")};
    QByteArray uscita;
    QByteArray errori;
    QCOMPARE(comando(forward, uscita, errori), 0);
    QVERIFY2(uscita.contains("Correzioni delle chiavi inviate al database centrale: 2"),
             uscita.constData());
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM rettifiche")), 2);
    // Sent and not marked (a reply lost): sent again, stored once.
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prova-sqlite"));
        db.setDatabaseName(percorso_);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("UPDATE rettifiche SET inviato = NULL")));
        QCOMPARE(q.numRowsAffected(), 2);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prova-sqlite"));
    // This run sends the two unmarked corrections again. The next finds nothing to send, and its
    // output is the one checked for the missing "Correzioni" line.
    QCOMPARE(comando(forward, uscita, errori), 0);
    QCOMPARE(comando(forward, uscita, errori), 0);
    QVERIFY2(!uscita.contains("Correzioni"), uscita.constData());
    QCOMPARE(conta_centrali(QStringLiteral("SELECT count(*) FROM rettifiche")), 2);

    QList<RettificaDomanda> lette;
    {
        DatabaseCentrale lettura(QStringLiteral("prova-lettura-rettifiche"));
        QVERIFY2(lettura.apri(pg_.conninfo(), false, errore), qPrintable(errore));
        QVERIFY2(lettura.leggi_rettifiche(QStringLiteral("lab3"), lette, errore),
                 qPrintable(errore));
    }
    QCOMPARE(lette.size(), 2);
    // Never set on the corrections stored above: the room comes from the --room argument of the
    // forward command.
    QCOMPARE(lette[0].aula, QStringLiteral("lab3"));
    QCOMPARE(lette[0].tipo, TipoRettifica::Tutti);
    QCOMPARE(lette[0].domanda, 2);
    QCOMPARE(lette[0].chiave_originale, 1);
    QCOMPARE(lette[0].chi, tutti.chi);
    QCOMPARE(lette[0].da_dove, tutti.da_dove);
    QCOMPARE(lette[0].motivo, tutti.motivo);
    QCOMPARE(lette[0].quando, tutti.quando);
    QCOMPARE(lette[0].impronta_questionario, QStringLiteral("ab12"));
    QCOMPARE(lette[1].tipo, TipoRettifica::Annullata);
    // A correction without a reason must come back with an empty text.
    QCOMPARE(lette[1].motivo, QString());

    // The central results are read as the classroom reads them: recomputed, originals kept.
    QCOMPARE(comando({QStringLiteral("results"), QStringLiteral("--central"), pg_.conninfo(),
                      QStringLiteral("--room"), QStringLiteral("lab3"), QStringLiteral("--csv")},
                     uscita, errori),
             0);
    // The wrong answers of esito() fall only on questions 2 and 3. With the first right for
    // everybody and the second out of the total, all six results become 2 out of 2.
    QCOMPARE(uscita.count(",2,2,100.00,10,"), 6);
    QCOMPARE(uscita.count(",sì\r\n"), 6);
    // Results 2 and 5 had 1 right out of 3, so their original 33.33 must still be shown beside the
    // new score.
    QVERIFY2(uscita.contains(",33.33,sì\r\n"), uscita.constData());
}

// CTest's skip (SKIP_RETURN_CODE) only when PostgreSQL is missing and every part that needs
// SQLite alone passed: a failure there is a failure with or without the central database.
int main(int argc, char* argv[])
{
    // Created before the tests, since Qt needs the application object to load its SQL drivers and
    // to deliver events.
    QCoreApplication app(argc, argv);
    TestCentrale t;
    QTEST_SET_MAIN_SOURCE_PATH
    if (QTest::qExec(&t, argc, argv) != 0) return 1;
    if (t.senza_postgresql()) {
        std::fputs("central database tests skipped: PostgreSQL is missing\n", stderr);
        return codice_saltato;
    }
    return 0;
}
#include "test_centrale.moc"
