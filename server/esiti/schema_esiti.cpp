#include "server/esiti/schema_esiti.h"

#include "server/esiti/sql_comune.h"

#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

bool tutti(QSqlDatabase& db, const QStringList& istruzioni, Errore& e)
{
    for (const QString& sql : istruzioni)
        if (!esegui(db, sql, e)) return false;
    return true;
}

// The first tables, as version 1 made them: later steps add to them.
bool tabelle_iniziali(QSqlDatabase& db, Errore& e)
{
    return tutti(
        db,
        {QStringLiteral("CREATE TABLE IF NOT EXISTS esiti (id INTEGER PRIMARY KEY, ricevuto TEXT "
                        "NOT NULL, questionario TEXT NOT NULL, nome TEXT NOT NULL, ip_messaggio "
                        "TEXT NOT NULL, ip_connessione TEXT NOT NULL, esatte INTEGER NOT NULL, "
                        "totale INTEGER NOT NULL)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS risposte_errate (esito INTEGER NOT NULL "
                        "REFERENCES esiti(id) ON DELETE CASCADE, ordine INTEGER NOT NULL, domanda "
                        "INTEGER NOT NULL, risposta INTEGER NOT NULL, PRIMARY KEY (esito, "
                        "ordine))"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS scartati (id INTEGER PRIMARY KEY, ricevuto "
                        "TEXT NOT NULL, ip_connessione TEXT NOT NULL, motivo TEXT NOT NULL, "
                        "contenuto BLOB NOT NULL)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS scaricamenti (id INTEGER PRIMARY KEY, momento "
                        "TEXT NOT NULL, indirizzo TEXT NOT NULL, kill INTEGER NOT NULL)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS scaricamenti_indirizzo ON scaricamenti "
                        "(indirizzo)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS esiti_ip ON esiti (ip_connessione)")},
        e);
}

// Two students behind one address (a school's NAT) count as two downloads.
bool porta_dello_scaricamento(QSqlDatabase& db, Errore& e)
{
    return esegui(db,
                  QStringLiteral("ALTER TABLE scaricamenti ADD COLUMN porta INTEGER NOT NULL "
                                 "DEFAULT 0"),
                  e);
}

bool scartati_solo_contati(QSqlDatabase& db, Errore& e)
{
    return esegui(db,
                  QStringLiteral("CREATE TABLE IF NOT EXISTS scartati_non_conservati "
                                 "(ip_connessione TEXT PRIMARY KEY, numero INTEGER NOT NULL)"),
                  e);
}

// A rescue file imported again, or imported after the same result came by network, is stored
// once.
bool impronta_e_importazione(QSqlDatabase& db, Errore& e)
{
    return tutti(db,
                 {QStringLiteral("ALTER TABLE esiti ADD COLUMN impronta TEXT"),
                  QStringLiteral("ALTER TABLE esiti ADD COLUMN importato_da TEXT"),
                  QStringLiteral("CREATE INDEX IF NOT EXISTS esiti_impronta ON esiti (impronta)")},
                 e);
}

// Results already stored are queued too. 32 random hex digits: the central database reads
// them as a uuid.
bool coda_verso_la_centrale(QSqlDatabase& db, Errore& e)
{
    return tutti(
        db,
        {QStringLiteral("CREATE TABLE IF NOT EXISTS uscita_centrale (esito INTEGER PRIMARY KEY "
                        "REFERENCES esiti(id) ON DELETE CASCADE, chiave TEXT NOT NULL UNIQUE, "
                        "impronta TEXT NOT NULL, titolo TEXT NOT NULL, inviato TEXT)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS uscita_centrale_da_inviare ON "
                        "uscita_centrale (esito) WHERE inviato IS NULL"),
         QStringLiteral("INSERT OR IGNORE INTO uscita_centrale (esito, chiave, impronta, titolo) "
                        "SELECT id, lower(hex(randomblob(16))), '', '' FROM esiti")},
        e);
}

// Adds the integer columns the table lacks; one already there (a file marked older than its
// table) is left as it is.
bool aggiungi_colonne(QSqlDatabase& db, const QStringList& nuove, Errore& e)
{
    QSet<QString> colonne;
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(esiti)"))) {
        e = {tipo_di(info.lastError()), info.lastError().text()};
        return false;
    }
    while (info.next())
        colonne.insert(info.value(QStringLiteral("name")).toString());
    for (const QString& c : nuove)
        if (!colonne.contains(c) &&
            !esegui(db, QStringLiteral("ALTER TABLE esiti ADD COLUMN %1 INTEGER").arg(c), e))
            return false;
    return true;
}

bool uscite_dalla_finestra(QSqlDatabase& db, Errore& e)
{
    return aggiungi_colonne(db, {QStringLiteral("uscite"), QStringLiteral("secondi_fuori")}, e);
}

bool tempo_per_studente(QSqlDatabase& db, Errore& e)
{
    return aggiungi_colonne(db, {QStringLiteral("ricominciata"), QStringLiteral("secondi_extra")},
                            e);
}

// Earlier versions made this table on the first correction only: a file may have it already.
bool nomi_assegnati(QSqlDatabase& db, Errore& e)
{
    return esegui(db,
                  QStringLiteral("CREATE TABLE IF NOT EXISTS nomi_assegnati (chiave TEXT PRIMARY "
                                 "KEY, digitato TEXT NOT NULL, studente TEXT NOT NULL, quando TEXT "
                                 "NOT NULL)"),
                  e);
}

// The teacher's corrections of the keys, one row per order and never changed but for the mark
// of the central database's commit; the deliveries stay as they came.
bool rettifiche(QSqlDatabase& db, Errore& e)
{
    return tutti(
        db,
        {QStringLiteral("CREATE TABLE IF NOT EXISTS rettifiche (id INTEGER PRIMARY KEY, domanda "
                        "INTEGER NOT NULL, tipo TEXT NOT NULL, chiavi TEXT NOT NULL, "
                        "chiave_originale INTEGER NOT NULL, impronta_questionario TEXT NOT NULL, "
                        "chi TEXT NOT NULL, da_dove TEXT NOT NULL, quando TEXT NOT NULL, motivo "
                        "TEXT NOT NULL, chiave TEXT NOT NULL UNIQUE, inviato TEXT)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS rettifiche_da_inviare ON rettifiche (id) "
                        "WHERE inviato IS NULL")},
        e);
}

// NULL for the results stored before: not known. A column already there (a file marked older
// than its table) is left as it is.
bool confermate_dopo_il_tempo(QSqlDatabase& db, Errore& e)
{
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(esiti)"))) {
        e = {tipo_di(info.lastError()), info.lastError().text()};
        return false;
    }
    while (info.next())
        if (info.value(QStringLiteral("name")).toString() == QLatin1String("dopo_tempo"))
            return true;
    return esegui(db, QStringLiteral("ALTER TABLE esiti ADD COLUMN dopo_tempo TEXT"), e);
}

} // namespace

const QList<PassoSchema>& passi_schema_esiti()
{
    static const QList<PassoSchema> passi = {
        {1, "results, wrong answers, refused messages, downloads", tabelle_iniziali},
        {2, "the client's port of each download", porta_dello_scaricamento},
        {3, "refused messages past the limits, counted per address", scartati_solo_contati},
        {4, "each result's fingerprint and the rescue file it was imported from",
         impronta_e_importazione},
        {5, "the outbox towards the central database", coda_verso_la_centrale},
        {6, "the departures from the client's window", uscite_dalla_finestra},
        {7, "the teacher's corrections of typed names", nomi_assegnati},
        {8, "a test begun again after a damaged journal, and the time added to each PC",
         tempo_per_studente},
        {9, "the teacher's corrections of the keys", rettifiche},
        {10, "the questions each client confirmed after the time ran out",
         confermate_dopo_il_tempo},
    };
    return passi;
}

int versione_schema_esiti()
{
    return passi_schema_esiti().constLast().versione;
}

bool aggiorna_schema_esiti(QSqlDatabase& db, Errore& errore)
{
    QSqlQuery versione(db);
    if (!versione.exec(QStringLiteral("PRAGMA user_version")) || !versione.next()) {
        errore = {tipo_di(versione.lastError()), versione.lastError().text()};
        // A file that is not SQLite at all fails here.
        if (errore.tipo == TipoErrore::Altro) errore.tipo = TipoErrore::Malformato;
        return false;
    }
    const int trovata = versione.value(0).toInt();
    versione.finish();
    if (trovata > versione_schema_esiti()) {
        errore = {TipoErrore::Malformato,
                  QStringLiteral("scritto da una versione più recente del server")};
        return false;
    }
    for (const PassoSchema& passo : passi_schema_esiti()) {
        if (passo.versione <= trovata) continue;
        const bool ok = in_transazione(db, errore, [&] {
            return passo.applica(db, errore) &&
                   esegui(db, QStringLiteral("PRAGMA user_version=%1").arg(passo.versione), errore);
        });
        if (!ok) return false;
    }
    return true;
}
