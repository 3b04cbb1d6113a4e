// Drains 5,000 results from a classroom store to the central database, for a few batch sizes,
// and prints how long each took. Runs its own PostgreSQL 15 cluster on 127.0.0.1.
#include "cluster_pg.h"

#include "server/centrale/centrale.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/uscita_centrale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Keep this a multiple of 50: main() stores only full groups of 50, and a remainder would never
// reach the store, leaving each round to wait for its time limit.
constexpr int quanti_esiti = 5000;

EsitoRegistrato esito(int n)
{
    EsitoRegistrato e;
    e.ricevuto = QDateTime::currentDateTimeUtc().addMSecs(n);
    e.questionario = QStringLiteral("verifica.txt");
    e.nome = QStringLiteral("Studente %1").arg(n);
    e.ip_messaggio = QStringLiteral("10.0.%1.%2").arg(n / 250).arg(n % 250);
    e.ip_connessione = e.ip_messaggio;
    e.totale = 30;
    // Result n has n % 7 errors, three questions apart: n = 6 misses 1, 4, 7, 10, 13 and 16, which
    // leaves 24 right out of 30.
    for (int i = 0; i < n % 7; ++i)
        e.errate.append({i * 3 + 1, i % 4 + 1});
    e.esatte = e.totale - int(e.errate.size());
    e.impronta_questionario = QStringLiteral("00ff");
    e.titolo_questionario = QStringLiteral("Verifica");
    return e;
}

bool esegui(const QString& connessione, const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(connessione));
    if (q.exec(sql)) return true;
    std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    prova::ClusterPg pg;
    QString perche;
    if (!pg.avvia(perche)) {
        std::printf("bench_centrale: not run: %s\n", qPrintable(perche));
        // A cluster that doesn't start counts as a skipped bench, not a failed one, hence status
        // 0.
        return 0;
    }
    // libpq reads the password from this variable when the connection string has none, so it is
    // set before the first connection opens.
    qputenv("PGPASSWORD", pg.password.toUtf8());
    QSqlDatabase pgdb = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("b"));
    pgdb.setConnectOptions(pg.conninfo());
    if (!pgdb.open()) {
        std::printf("bench_centrale: cannot connect to the cluster\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString percorso = dir.filePath(QStringLiteral("esiti.sqlite"));
    {
        // The inner block destroys the store, once filled, before the reset connection and the
        // forwarders use the same file.
        ArchivioEsiti archivio;
        QString errore;
        if (!archivio.apri(percorso, Sincronia::Normale, false, errore)) return 1;
        QList<EsitoRegistrato> lotto;
        for (int n = 0; n < quanti_esiti; ++n) {
            lotto.append(esito(n));
            if (lotto.size() == 50) {
                if (!archivio.registra_esiti(lotto, errore)) return 1;
                lotto.clear();
            }
        }
    }
    QSqlDatabase locale = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("l"));
    locale.setDatabaseName(percorso);
    if (!locale.open()) return 1;

    std::printf("bench_centrale: %d results (0-6 wrong answers each), PostgreSQL 15 on 127.0.0.1\n",
                quanti_esiti);
    for (const int lotto : {50, 200, 1000}) {
        // Puts each round back to the same start: no central tables, and every local result marked
        // as unsent. Without it the second round would find nothing left to send. IF EXISTS lets
        // the first round pass when the tables are not there yet.
        if (!esegui(QStringLiteral("b"), QStringLiteral("DROP TABLE IF EXISTS risposte_errate, "
                                                        "esiti, quadrivo_versione")) ||
            !esegui(QStringLiteral("l"), QStringLiteral("UPDATE uscita_centrale SET inviato = "
                                                        "NULL")))
            return 1;
        ConfigurazioneInoltro c;
        c.conninfo = pg.conninfo();
        c.aula = QStringLiteral("lab1");
        c.percorso_esiti = percorso;
        c.lotto = lotto;
        c.registro = [](const QString&) {};
        InoltroCentrale inoltro(c);
        int arrivati = 0;
        QElapsedTimer t;
        // Connected before avvia(), so no batch goes uncounted. The signal carries a batch's size:
        // with batches of 200, the 25th full one brings the sum to 5,000 and ends the loop.
        QObject::connect(&inoltro, &InoltroCentrale::inviati, &app, [&](int n) {
            arrivati += n;
            if (arrivati >= quanti_esiti) app.quit();
        });
        QTimer limite; // bounded: a broken run ends after two minutes
        limite.setSingleShot(true);
        QObject::connect(&limite, &QTimer::timeout, &app, &QCoreApplication::quit);
        limite.start(120000);
        t.start();
        inoltro.avvia();
        app.exec();
        // Read before ferma(), so that stopping is not counted, while all that avvia() sets going
        // is.
        const qint64 ms = t.elapsed();
        inoltro.ferma();
        // The rate uses what arrived, so a round cut off by the limit still gives a true figure:
        // 5,000 in 2,500 ms is 2,000 results/s.
        std::printf("  batches of %4d: %5d results drained in %6lld ms (%.0f results/s)\n", lotto,
                    arrivati, static_cast<long long>(ms), ms > 0 ? arrivati * 1000.0 / ms : 0.0);
    }
    pgdb.close();
    return 0;
}
