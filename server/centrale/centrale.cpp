/*
 * Copies a classroom's results, downloads and key corrections from its local outbox into one
 * PostgreSQL database shared by several classrooms, and reads them back from there. A round reads
 * a batch from the outbox, commits it centrally and only then marks it sent, so a failure in
 * between causes a resend, which the unique keys in the central tables turn into a no-op. The
 * rounds run on a worker object living on its own thread, driven by a single-shot timer whose
 * delay depends on how the last round ended. The owner object stays on its creator's thread and
 * talks to the worker through queued calls and signals. To stop, the last drain must come before
 * the thread is ended, because it needs the worker alive.
 */
#include "server/centrale/centrale.h"

#include "core/cp1252.h"
#include "server/esiti/sql_comune.h"
#include "server/questionario/questionario.h"
#include "server/rete/registro.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace {

// Serialises schema changes when several classrooms start at once.
constexpr qint64 blocco_schema = 0x51756164;

// Defaults that keep a dead, unreachable or stuck database from holding the forwarder (and the
// server's shutdown, which waits for it) for long; the teacher's own keywords come after them
// and win.
const char* const opzioni_predefinite = "connect_timeout=10 keepalives_idle=20 "
                                        "keepalives_interval=5 keepalives_count=3 "
                                        "tcp_user_timeout=30000 application_name=quadrivo-server "
                                        "options='-c client_min_messages=warning "
                                        "-c statement_timeout=30000'";

QString errore_di(const QSqlError& e)
{
    // libpq's messages end with a newline and may span lines: keep the log one line per event.
    return e.text().simplified();
}

// A null QString is bound as SQL NULL; the central columns hold an empty text instead.
QString testo(const QString& s)
{
    // The text columns are declared NOT NULL, so a bound NULL would make the whole insert fail.
    // The literal used here is empty but not null.
    return s.isNull() ? QStringLiteral("") : s;
}

// Builds a PostgreSQL array literal: 3 and 7 become {3,7}, and an empty list becomes {}, which
// unnest turns into no rows at all. Numbers need no quoting inside the braces.
QString interi_pg(const QList<int>& numeri)
{
    QStringList parti;
    for (int n : numeri)
        parti.append(QString::number(n));
    return QLatin1Char('{') + parti.join(QLatin1Char(',')) + QLatin1Char('}');
}

// A negative count means "not known" on the C++ side and NULL in the database. The null carries
// the integer type, and leggi_esiti turns it back into -1, so the two directions must keep
// agreeing.
QVariant numero_o_null(int n)
{
    return n < 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(n);
}

// The central schema, one step per version, each applied in a transaction of its own under the
// schema lock. Every step can run again on tables it has already made: tables dropped by hand
// are made again, empty, by running them all.
struct PassoCentrale
{
    // Must grow from one step to the next: the last step in the list gives the version this
    // program knows, and prepara_schema runs the steps in list order.
    int versione;
    // Run in this order within the step, since an index or a foreign key needs its table to exist
    // already.
    QStringList istruzioni;
};

// To change the schema, append a step with a higher version and leave the earlier ones as they
// are: a database already at version 2 skips steps 1 and 2, so an edit made there would not reach
// it. Each statement needs its IF NOT EXISTS, because the steps are run again when tables are
// found missing.
const QList<PassoCentrale>& passi_schema_centrale()
{
    static const QList<PassoCentrale> passi = {
        {1,
         {QStringLiteral(
              "CREATE TABLE IF NOT EXISTS esiti (id bigserial PRIMARY KEY, chiave uuid NOT NULL "
              "UNIQUE, aula text NOT NULL, impronta_questionario text NOT NULL, "
              "titolo_questionario text NOT NULL, file_questionario text NOT NULL, nome text NOT "
              "NULL, ip_messaggio text NOT NULL, ip_connessione text NOT NULL, esatte integer NOT "
              "NULL, totale integer NOT NULL, ricevuto timestamptz NOT NULL, inoltrato "
              "timestamptz NOT NULL DEFAULT now())"),
          QStringLiteral(
              "CREATE TABLE IF NOT EXISTS risposte_errate (esito bigint NOT NULL REFERENCES "
              "esiti(id) ON DELETE CASCADE, ordine integer NOT NULL, domanda integer NOT NULL, "
              "risposta integer NOT NULL, PRIMARY KEY (esito, ordine))"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS esiti_aula_questionario ON esiti (aula, "
                         "impronta_questionario)"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS esiti_nome ON esiti (nome)"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS risposte_errate_domanda ON "
                         "risposte_errate (domanda)")}},
        // Every column a classroom's result has, and the classrooms' downloads for the check
        // "never downloaded". Results forwarded before have no download to check against.
        {2,
         {QStringLiteral("ALTER TABLE esiti ADD COLUMN IF NOT EXISTS impronta text NOT NULL "
                         "DEFAULT '', ADD COLUMN IF NOT EXISTS importato_da text NOT NULL "
                         "DEFAULT '', ADD COLUMN IF NOT EXISTS uscite integer, ADD COLUMN IF NOT "
                         "EXISTS secondi_fuori integer, ADD COLUMN IF NOT EXISTS "
                         "scaricamento_noto boolean NOT NULL DEFAULT false"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS scaricamenti (aula text NOT NULL, indirizzo "
                         "text NOT NULL, inoltrato timestamptz NOT NULL DEFAULT now(), PRIMARY "
                         "KEY (aula, indirizzo))")}},
        // The teachers' corrections of the keys, as each classroom recorded them: the results
        // stay as delivered.
        {3,
         {QStringLiteral(
              "CREATE TABLE IF NOT EXISTS rettifiche (id bigserial PRIMARY KEY, chiave uuid NOT "
              "NULL UNIQUE, aula text NOT NULL, impronta_questionario text NOT NULL, domanda "
              "integer NOT NULL, tipo text NOT NULL, chiavi text NOT NULL, chiave_originale "
              "integer NOT NULL, chi text NOT NULL, da_dove text NOT NULL, quando timestamptz NOT "
              "NULL, motivo text NOT NULL, inoltrato timestamptz NOT NULL DEFAULT now())"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS rettifiche_aula_questionario ON rettifiche "
                         "(aula, impronta_questionario)")}},
    };
    return passi;
}

// The columns of the central `esiti`, each named once: how the bound value becomes the
// column's type, how it is read back, and which field of a result it is.
struct ColonnaCentrale
{
    // Serves as the column name, as the placeholder name after a colon and as the alias in the
    // SELECT, so it must be a plain identifier.
    const char* nome;
    // Wraps the placeholder where the value travels as text or may be NULL, so that the server
    // gets the column's own type.
    const char* scrittura; // %1: the placeholder
    const char* lettura;   // %1: the column; nullptr: never read back
    // Takes the classroom separately because a result in the outbox does not carry the name under
    // which it is forwarded.
    QVariant (*valore)(const QString& aula, const EsitoInUscita& u);
    // Called only for columns that have a `lettura`; it may be nullptr only when that is nullptr
    // too.
    void (*leggi)(const QVariant& v, EsitoRegistrato& e);
};

// Both invia_lotto and leggi_esiti build their SQL from this list, so a column added here is
// written and read with no other change in them, provided a schema step creates it. The list is
// built once and its order is fixed, which lets leggi_esiti match columns to query positions by
// index.
const QList<ColonnaCentrale>& colonne_centrali()
{
    using U = EsitoInUscita;
    using E = EsitoRegistrato;
    using V = QVariant;
    static const QList<ColonnaCentrale> colonne = {
        {"chiave", "CAST(%1 AS uuid)", nullptr,
         [](const QString&, const U& u) { return V(u.chiave); }, nullptr},
        {"aula", "%1", "%1", [](const QString& aula, const U&) { return V(testo(aula)); },
         [](const V& v, E& e) { e.aula = v.toString(); }},
        {"impronta_questionario", "%1", "%1",
         [](const QString&, const U& u) { return V(testo(u.esito.impronta_questionario)); },
         [](const V& v, E& e) { e.impronta_questionario = v.toString(); }},
        {"titolo_questionario", "%1", "%1",
         [](const QString&, const U& u) { return V(testo(u.esito.titolo_questionario)); },
         [](const V& v, E& e) { e.titolo_questionario = v.toString(); }},
        {"file_questionario", "%1", "%1",
         [](const QString&, const U& u) { return V(testo(u.esito.questionario)); },
         [](const V& v, E& e) { e.questionario = v.toString(); }},
        {"nome", "%1", "%1", [](const QString&, const U& u) { return V(testo(u.esito.nome)); },
         [](const V& v, E& e) { e.nome = v.toString(); }},
        {"ip_messaggio", "%1", "%1",
         [](const QString&, const U& u) { return V(testo(u.esito.ip_messaggio)); },
         [](const V& v, E& e) { e.ip_messaggio = v.toString(); }},
        {"ip_connessione", "%1", "%1",
         [](const QString&, const U& u) { return V(testo(u.esito.ip_connessione)); },
         [](const V& v, E& e) { e.ip_connessione = v.toString(); }},
        {"esatte", "%1", "%1", [](const QString&, const U& u) { return V(u.esito.esatte); },
         [](const V& v, E& e) { e.esatte = v.toInt(); }},
        {"totale", "%1", "%1", [](const QString&, const U& u) { return V(u.esito.totale); },
         [](const V& v, E& e) { e.totale = v.toInt(); }},
        {"ricevuto", "CAST(%1 AS timestamptz)", "CAST(extract(epoch FROM %1) * 1000 AS bigint)",
         [](const QString&, const U& u) {
             // Sent as UTC text with milliseconds, so the session's time zone on the database has
             // no part in how it is read.
             return V(u.esito.ricevuto.toUTC().toString(Qt::ISODateWithMs));
         },
         [](const V& v, E& e) {
             // The query returns milliseconds since 1970 as an integer: a time of 00:00:01.500 UTC
             // on the first day is 1.5 seconds, times 1000 is 1500, and comes back as the same
             // instant in UTC.
             e.ricevuto = QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
         }},
        {"impronta", "%1", "%1",
         [](const QString&, const U& u) { return V(testo(u.esito.impronta)); },
         [](const V& v, E& e) { e.impronta = v.toString(); }},
        {"importato_da", "%1", "%1",
         [](const QString&, const U& u) { return V(testo(u.esito.importato_da)); },
         [](const V& v, E& e) { e.importato_da = v.toString(); }},
        {"uscite", "CAST(%1 AS integer)", "%1",
         [](const QString&, const U& u) { return numero_o_null(u.esito.uscite); },
         [](const V& v, E& e) { e.uscite = v.isNull() ? -1 : v.toInt(); }},
        {"secondi_fuori", "CAST(%1 AS integer)", "%1",
         [](const QString&, const U& u) { return numero_o_null(u.esito.secondi_fuori); },
         [](const V& v, E& e) { e.secondi_fuori = v.isNull() ? -1 : v.toInt(); }},
        // Its classroom's downloads come with it from this version on.
        {"scaricamento_noto", "%1", nullptr, [](const QString&, const U&) { return V(true); },
         nullptr},
    };
    return colonne;
}

} // namespace

int versione_schema_centrale()
{
    return passi_schema_centrale().constLast().versione;
}

// Checks only the form of the string, without connecting. The key=value form is required because
// apri puts its own keywords in front of the text, and a URI could not follow them.
bool controlla_connessione_centrale(const QString& conninfo, QString& errore)
{
    const QString c = conninfo.trimmed();
    if (c.isEmpty()) {
        errore = QStringLiteral("--central vuole una stringa di connessione, per esempio "
                                "\"host=db.scuola.lan dbname=quadrivo user=aula3\"");
        return false;
    }
    if (c.startsWith(QStringLiteral("postgres://")) ||
        c.startsWith(QStringLiteral("postgresql://"))) {
        errore = QStringLiteral("--central: scrivi la connessione nella forma chiave=valore, per "
                                "esempio \"host=db.scuola.lan dbname=quadrivo user=aula3\"");
        return false;
    }
    // Qt's driver turns ';' into a blank, which would change the meaning of a value.
    if (c.contains(QLatin1Char(';'))) {
        errore = QStringLiteral("--central: il carattere ';' non è ammesso");
        return false;
    }
    // The keyword must start the string or follow a blank, in upper or lower case, with blanks
    // allowed before the equals sign. "host=db Password = x" and "sslpassword=x" are refused,
    // while "passfile=/x" does not match and goes through.
    static const QRegularExpression password(QStringLiteral("(^|\\s)(ssl)?password\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
    if (password.match(c).hasMatch()) {
        errore = QStringLiteral("--central: la password non va scritta sulla riga di comando "
                                "(la vedrebbe chiunque elenchi i processi): mettila nella "
                                "variabile PGPASSWORD o in un file ~/.pgpass");
        return false;
    }
    return true;
}

DatabaseCentrale::DatabaseCentrale(QString nome_connessione)
    : connessione_(std::move(nome_connessione))
{
}

DatabaseCentrale::~DatabaseCentrale() = default;

// Can be called on a connection that was not opened or is closed already: apri begins with it, and
// the forwarder uses it after a central failure so that the next round connects anew.
void DatabaseCentrale::chiudi()
{
    connessione_.chiudi();
    aperto_ = false;
}

// With `prepara` the tables are created or upgraded, as a forwarding server needs; without it the
// schema is checked first and a database with no tables is refused. `aperto_` becomes true only
// after the schema step succeeds, so a failure leaves the object closed and apri can simply be
// called again.
bool DatabaseCentrale::apri(const QString& conninfo, bool prepara, QString& errore)
{
    chiudi();
    // The whole connection string goes to libpq as it is; host, database and user are not set
    // separately so that every keyword (sslmode, passfile, service...) keeps working.
    Errore e;
    if (!connessione_.apri_postgres(
            QLatin1String(opzioni_predefinite) + QLatin1Char(' ') + conninfo.trimmed(), e)) {
        errore = e.messaggio;
        return false;
    }
    if (!(prepara ? prepara_schema(errore) : controlla_schema(errore))) {
        connessione_.chiudi();
        return false;
    }
    aperto_ = true;
    return true;
}

// Works in two phases: a first transaction reads the version reached and whether tables are
// missing, then each step needed runs in its own transaction. From version 1 with its tables in
// place, steps 2 and 3 run. With version 3 recorded but `scaricamenti` gone, all three run, and
// the version row stays at 3.
bool DatabaseCentrale::prepara_schema(QString& errore)
{
    QSqlDatabase db = connessione_.db();
    // This lock belongs to the transaction and is released when it ends, so every transaction
    // below has to take it again as its first statement. Without it, two servers could run the
    // same CREATE at once, and IF NOT EXISTS alone does not keep those from colliding.
    const QString blocca = QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(blocco_schema);
    int trovata = 0;
    bool mancanti = false;
    const bool letta = in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!esegui(db, blocca, errore) ||
            !esegui(db,
                    QStringLiteral("CREATE TABLE IF NOT EXISTS quadrivo_versione (versione integer "
                                   "NOT NULL, aggiornato timestamptz NOT NULL DEFAULT now())"),
                    errore))
            return false;
        // to_regclass gives NULL for a table that does not exist instead of raising an error,
        // which would abort the transaction. On a new database max() over no rows is NULL, and
        // coalesce makes it version 0, so every step is due.
        if (!q.exec(QStringLiteral(
                "SELECT coalesce(max(versione), 0) AS versione, to_regclass('esiti') IS NULL OR "
                "to_regclass('risposte_errate') IS NULL OR to_regclass('scaricamenti') IS NULL "
                "AS mancanti FROM quadrivo_versione")) ||
            !q.next()) {
            errore = errore_di(q.lastError());
            return false;
        }
        trovata = q.value(colonna(q, "versione")).toInt();
        mancanti = q.value(colonna(q, "mancanti")).toBool();
        return true;
    });
    if (!letta) return false;
    // Tables from a newer program may have columns or rules unknown here, so nothing is touched
    // and the caller gets an error.
    if (trovata > versione_schema_centrale()) {
        errore = QStringLiteral("il database centrale è stato preparato da una versione più "
                                "recente del server (schema %1)")
                     .arg(trovata);
        return false;
    }
    // Tables dropped by hand are made again, empty, rather than failing for ever.
    for (const PassoCentrale& passo : passi_schema_centrale()) {
        if (passo.versione <= trovata && !mancanti) continue;
        // The version was read in an earlier transaction, so another server may have applied this
        // step meanwhile. Running it again is harmless because the statements skip what exists and
        // the UPDATE changes the version only when it is lower.
        const bool ok = in_transazione(db, errore, [&] {
            if (!esegui(db, blocca, errore)) return false;
            for (const QString& istruzione : passo.istruzioni)
                if (!esegui(db, istruzione, errore)) return false;
            // One row, the version reached; never lowered by a classroom that was late.
            return esegui(db,
                          QStringLiteral("INSERT INTO quadrivo_versione (versione) SELECT %1 "
                                         "WHERE NOT EXISTS (SELECT 1 FROM quadrivo_versione)")
                              .arg(passo.versione),
                          errore) &&
                   esegui(db,
                          QStringLiteral("UPDATE quadrivo_versione SET versione = %1, aggiornato "
                                         "= now() WHERE versione < %1")
                              .arg(passo.versione),
                          errore);
        });
        if (!ok) return false;
    }
    return true;
}

// The opening check for readers. It does not create tables in a database that has none, and
// reports that as an error of its own. An older schema is upgraded through prepara_schema, so even
// a reader may write here when its database user is allowed to.
bool DatabaseCentrale::controlla_schema(QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    // The table is looked up by name first, because selecting from it when it is absent would give
    // a raw SQL error instead of the message below.
    if (!q.exec(QStringLiteral("SELECT to_regclass('quadrivo_versione') IS NOT NULL")) ||
        !q.next()) {
        errore = errore_di(q.lastError());
        return false;
    }
    if (!q.value(0).toBool()) {
        errore = QStringLiteral("il database centrale non ha ancora le tabelle di Quadrivo: "
                                "nessun server vi ha ancora inoltrato risultati");
        return false;
    }
    if (!q.exec(QStringLiteral("SELECT coalesce(max(versione), 0) FROM quadrivo_versione")) ||
        !q.next()) {
        errore = errore_di(q.lastError());
        return false;
    }
    const int trovata = q.value(0).toInt();
    if (trovata > versione_schema_centrale()) {
        errore = QStringLiteral("il database centrale è stato preparato da una versione più "
                                "recente del server");
        return false;
    }
    // A database made by an earlier version is brought up to date by its first reader too,
    // when the reader may change tables; otherwise by the next server that forwards to it.
    if (trovata < versione_schema_centrale() && !prepara_schema(errore)) {
        // At this point `errore` holds the reason from prepara_schema; it is copied into the new
        // message before the assignment replaces it.
        errore = QStringLiteral("il database centrale è stato preparato da una versione "
                                "precedente del server e non posso aggiornarlo (%1): avvia una "
                                "volta un server con --central, o quadrivo-server forward")
                     .arg(errore);
        return false;
    }
    return true;
}

// Sends the batch in one transaction, so the caller can mark either all of it as sent or none.
// `nuovi` counts the results that were not there before and can be lower than the batch size after
// a resend. It is raised row by row inside the transaction, so it means something only when the
// call returns true.
bool DatabaseCentrale::invia_lotto(const QString& aula, const QList<EsitoInUscita>& lotto,
                                   int& nuovi, QString& errore)
{
    nuovi = 0;
    QSqlDatabase db = connessione_.db();
    // The two lists are filled in the same order, which pairs each column with its value: `chiave`
    // goes with CAST(:chiave AS uuid), `nome` with :nome.
    QStringList nomi;
    QStringList valori;
    for (const ColonnaCentrale& c : colonne_centrali()) {
        nomi.append(QLatin1String(c.nome));
        valori.append(QLatin1String(c.scrittura).arg(QLatin1Char(':') + QLatin1String(c.nome)));
    }
    return in_transazione(db, errore, [&] {
        // One statement per result: the result and its wrong answers, or nothing at all when its
        // key is already there (a resend after a lost reply).
        QSqlQuery q(db);
        // Wrong answers 3:2 and 7:1 arrive as the arrays {3,7} and {2,1}; unnest pairs them by
        // position and WITH ORDINALITY numbers them 1 and 2, which keeps their order. A result
        // with no wrong answers is still inserted. When the key exists, `nuovo` is empty, so no
        // answers are added and the count is 0. The foreign key is satisfied because PostgreSQL
        // checks it at the end of the statement, when the new result row exists.
        if (!q.prepare(
                QStringLiteral(
                    "WITH nuovo AS (INSERT INTO esiti (%1) VALUES (%2) ON CONFLICT "
                    "(chiave) DO NOTHING RETURNING id), errate AS (INSERT INTO "
                    "risposte_errate (esito, ordine, domanda, risposta) SELECT nuovo.id, "
                    "t.ordine, t.domanda, t.risposta FROM nuovo, unnest(CAST(:domande AS "
                    "integer[]), CAST(:risposte AS integer[])) WITH ORDINALITY AS "
                    "t(domanda, risposta, ordine)) SELECT count(*) AS nuovi FROM nuovo")
                    .arg(nomi.join(QStringLiteral(", ")), valori.join(QStringLiteral(", "))))) {
            errore = errore_di(q.lastError());
            return false;
        }
        for (const EsitoInUscita& u : lotto) {
            // The two arrays must have the same length, since unnest fills the shorter one with
            // NULLs, which the columns refuse.
            QList<int> domande;
            QList<int> risposte;
            for (const RispostaErrata& r : u.esito.errate) {
                domande.append(r.domanda);
                risposte.append(r.risposta);
            }
            for (const ColonnaCentrale& c : colonne_centrali())
                q.bindValue(QLatin1Char(':') + QLatin1String(c.nome), c.valore(aula, u));
            q.bindValue(QStringLiteral(":domande"), interi_pg(domande));
            q.bindValue(QStringLiteral(":risposte"), interi_pg(risposte));
            if (!q.exec() || !q.next()) {
                errore = errore_di(q.lastError());
                return false;
            }
            nuovi += q.value(colonna(q, "nuovi")).toInt();
        }
        // Releases the last result set before the transaction ends; the statement was prepared
        // once and reused for the whole batch.
        q.finish();
        return true;
    });
}

// Stores one row per classroom and address: a repeated download, or the same addresses sent again
// after a restart, falls on the primary key and is skipped. It is a single statement, so it needs
// no explicit transaction to be all or nothing.
bool DatabaseCentrale::invia_scaricamenti(const QString& aula, const QStringList& indirizzi,
                                          QString& errore)
{
    if (indirizzi.isEmpty()) return true;
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT INTO scaricamenti (aula, indirizzo) SELECT :aula, t.i "
                                  "FROM unnest(CAST(:indirizzi AS text[])) AS t(i) ON CONFLICT "
                                  "DO NOTHING"))) {
        errore = errore_di(q.lastError());
        return false;
    }
    // A PostgreSQL array literal: every element quoted, quotes and backslashes escaped.
    QStringList elementi;
    // Each address is copied because replace() works in place. Backslashes are doubled before the
    // quotes are escaped: the other way round, the backslash just added before a quote would be
    // doubled too and the quote would end the element. An element a"b becomes "a\"b".
    for (QString i : indirizzi)
        elementi.append(QLatin1Char('"') +
                        i.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                            .replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                        QLatin1Char('"'));
    q.bindValue(QStringLiteral(":aula"), testo(aula));
    q.bindValue(QStringLiteral(":indirizzi"),
                QLatin1Char('{') + elementi.join(QLatin1Char(',')) + QLatin1Char('}'));
    if (q.exec()) return true;
    errore = errore_di(q.lastError());
    return false;
}

// Replaces the session's statement timeout until the connection is closed. The floor of 1 matters:
// PostgreSQL takes 0 as "no limit", which is what a deadline just expired would otherwise ask for.
bool DatabaseCentrale::limita_attesa(int ms, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    return esegui(db, QStringLiteral("SET statement_timeout = %1").arg(qMax(1, ms)), errore);
}

// An empty `aula` reads every classroom. Results are appended to `esiti`, oldest first, with the
// row id settling equal times; if reading fails midway, the rows already appended stay in the
// list.
bool DatabaseCentrale::leggi_esiti(const QString& aula, QList<EsitoRegistrato>& esiti,
                                   QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Each column read back becomes an expression with its own name as alias, for example
    // CAST(extract(epoch FROM e.ricevuto) * 1000 AS bigint) AS ricevuto. The alias is what lets
    // the position be looked up by name afterwards.
    QStringList elenco;
    for (const ColonnaCentrale& c : colonne_centrali())
        if (c.lettura)
            elenco.append(
                QStringLiteral("%1 AS %2")
                    .arg(QLatin1String(c.lettura).arg(QStringLiteral("e.") + QLatin1String(c.nome)),
                         QLatin1String(c.nome)));
    // The wrong answers are gathered by the database into one text per result, such as "3:2 7:1",
    // so a single query returns one row per result. Without coalesce a result with no wrong
    // answers would give NULL.
    if (!q.prepare(
            QStringLiteral("SELECT %1, coalesce((SELECT string_agg(r.domanda || ':' || r.risposta, "
                           "' ' ORDER BY r.ordine) FROM risposte_errate AS r WHERE r.esito = "
                           "e.id), '') AS errate FROM esiti AS e")
                .arg(elenco.join(QStringLiteral(", "))) +
            (aula.isEmpty() ? QString() : QStringLiteral(" WHERE e.aula = :aula")) +
            QStringLiteral(" ORDER BY e.ricevuto, e.id"))) {
        errore = errore_di(q.lastError());
        return false;
    }
    if (!aula.isEmpty()) q.bindValue(QStringLiteral(":aula"), testo(aula));
    if (!esegui(q, errore)) return false;
    // Holds one entry per element of colonne_centrali(), in the same order, with -1 for columns
    // not read back. Looking the names up once here avoids doing it for each row.
    QList<int> posizioni;
    for (const ColonnaCentrale& c : colonne_centrali())
        posizioni.append(c.lettura ? colonna(q, c.nome) : -1);
    const int errate = colonna(q, "errate");
    while (q.next()) {
        EsitoRegistrato e;
        for (qsizetype i = 0; i < posizioni.size(); ++i)
            if (posizioni[i] >= 0) colonne_centrali()[i].leggi(q.value(posizioni[i]), e);
        const QStringList coppie =
            q.value(errate).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& c : coppie) {
            // For "3:2" the colon is at index 1, giving question 3 and answer 2.
            const int due_punti = c.indexOf(QLatin1Char(':'));
            e.errate.append({c.left(due_punti).toInt(), c.mid(due_punti + 1).toInt()});
        }
        esiti.append(e);
    }
    // next() returns false both at the end of the rows and on an error, so a read cut short has to
    // be told apart here.
    if (q.lastError().isValid()) {
        errore = errore_di(q.lastError());
        return false;
    }
    return true;
}

// Collects the addresses known to have downloaded. Results stored before downloads were forwarded
// have `scaricamento_noto` false, and their own connection address is counted as a download, so
// they are not reported as never having fetched the questionnaire. The filter is put into both
// halves of the UNION, and the set drops repeats between classrooms.
bool DatabaseCentrale::leggi_scaricati(const QString& aula, QSet<QString>& indirizzi,
                                       QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString dove = aula.isEmpty() ? QString() : QStringLiteral(" AND aula = :aula");
    if (!q.prepare(QStringLiteral("SELECT indirizzo FROM scaricamenti WHERE true%1 UNION SELECT "
                                  "ip_connessione FROM esiti WHERE NOT scaricamento_noto%1")
                       .arg(dove))) {
        errore = errore_di(q.lastError());
        return false;
    }
    if (!aula.isEmpty()) q.bindValue(QStringLiteral(":aula"), testo(aula));
    if (!esegui(q, errore)) return false;
    const int indirizzo = colonna(q, "indirizzo");
    while (q.next())
        indirizzi.insert(q.value(indirizzo).toString());
    return true;
}

// Works like invia_lotto: one transaction for the batch, and a correction whose key is already
// stored is skipped, so resending is harmless. `nuove` counts only those really added and is to be
// read only when the call returns true.
bool DatabaseCentrale::invia_rettifiche(const QString& aula,
                                        const QList<RettificaDomanda>& rettifiche, int& nuove,
                                        QString& errore)
{
    nuove = 0;
    if (rettifiche.isEmpty()) return true;
    QSqlDatabase db = connessione_.db();
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral(
                "INSERT INTO rettifiche (aula, domanda, tipo, chiavi, chiave_originale, "
                "impronta_questionario, chi, da_dove, quando, motivo, chiave) VALUES (:aula, "
                ":domanda, :tipo, :chiavi, :chiave_originale, :impronta_questionario, :chi, "
                ":da_dove, CAST(:quando AS timestamptz), :motivo, CAST(:chiave AS uuid)) ON "
                "CONFLICT (chiave) DO NOTHING"))) {
            errore = errore_di(q.lastError());
            return false;
        }
        // Taken by value so that null texts can be made empty before binding, without altering the
        // caller's list, which is still needed to mark these corrections as sent.
        for (RettificaDomanda r : rettifiche) {
            r.impronta_questionario = testo(r.impronta_questionario);
            r.chi = testo(r.chi);
            r.da_dove = testo(r.da_dove);
            r.motivo = testo(r.motivo);
            lega_rettifica(q, r, r.quando.toUTC().toString(Qt::ISODateWithMs));
            q.bindValue(QStringLiteral(":aula"), testo(aula));
            if (!q.exec()) {
                errore = errore_di(q.lastError());
                return false;
            }
            // On a key conflict the insert affects no rows, so a resent correction adds 0.
            nuove += q.numRowsAffected() > 0 ? 1 : 0;
        }
        return true;
    });
}

bool DatabaseCentrale::leggi_rettifiche(const QString& aula,
                                        QList<RettificaDomanda>& rettifiche, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT aula, domanda, tipo, chiavi, chiave_originale, "
                                  "impronta_questionario, chi, da_dove, CAST(extract(epoch FROM "
                                  "quando) * 1000 AS bigint) AS quando, motivo, CAST(chiave AS "
                                  "text) AS chiave FROM rettifiche") +
                   (aula.isEmpty() ? QString() : QStringLiteral(" WHERE aula = :aula")) +
                   QStringLiteral(" ORDER BY quando, id"))) {
        errore = errore_di(q.lastError());
        return false;
    }
    if (!aula.isEmpty()) q.bindValue(QStringLiteral(":aula"), testo(aula));
    if (!esegui(q, errore)) return false;
    // Tells the shared row reader how this database delivers a time: as milliseconds since 1970,
    // made by the query above, to be read as UTC.
    const auto data = [](const QVariant& v) {
        return QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
    };
    return leggi_righe_rettifiche(q, rettifiche, data, errore);
}

// One pass of the forwarding, in the order downloads, results, corrections. It returns true also
// when there was nothing to send, with the counts at 0. On failure, `giro.dalla_centrale` says
// which side failed, so the caller knows whether to drop the central connection. At most `lotto`
// results are asked for in a pass, so a long queue takes several calls.
bool giro_inoltro(DatabaseCentrale& centrale, UscitaCentrale& uscita, const QString& aula,
                  int lotto, qint64& segno_scaricamenti, GiroInoltro& giro, QString& errore)
{
    giro = {};
    QStringList indirizzi;
    qint64 segno = segno_scaricamenti;
    if (!uscita.leggi_scaricamenti(segno_scaricamenti, indirizzi, segno, errore)) return false;
    // Downloads first: a result seen centrally finds its download there.
    if (!centrale.invia_scaricamenti(aula, indirizzi, errore)) {
        giro.dalla_centrale = true;
        return false;
    }
    // The mark moves only once the central database has taken the addresses; after a failure the
    // same ones are read and sent again.
    segno_scaricamenti = segno;
    QList<EsitoInUscita> esiti;
    if (!uscita.leggi_lotto(lotto, esiti, errore)) return false;
    if (!esiti.isEmpty()) {
        if (!centrale.invia_lotto(aula, esiti, giro.nuovi, errore)) {
            giro.dalla_centrale = true;
            return false;
        }
        // Committed centrally: if marking fails now, the resend is skipped there by its key.
        if (!uscita.segna_inviati(esiti, errore)) return false;
        giro.inviati = int(esiti.size());
    }
    // The corrections of the keys after the results they correct; the same by their key.
    QList<RettificaDomanda> rettifiche;
    if (!uscita.leggi_rettifiche(lotto, rettifiche, errore)) return false;
    if (rettifiche.isEmpty()) return true;
    if (!centrale.invia_rettifiche(aula, rettifiche, giro.rettifiche_nuove, errore)) {
        giro.dalla_centrale = true;
        return false;
    }
    if (!uscita.segna_rettifiche_inviate(rettifiche, errore)) return false;
    giro.rettifiche = int(rettifiche.size());
    return true;
}

// Lives on the forwarder's thread: every database call blocks only this thread.
class LavoratoreInoltro : public QObject
{
  public:
    // Runs on the creator's thread, so it opens nothing: the connections are made later by apri,
    // on the thread that uses them. The object's address in hexadecimal makes the connection names
    // differ between forwarders alive in the same process, as Qt identifies connections by name.
    LavoratoreInoltro(const ConfigurazioneInoltro& config, InoltroCentrale* padrone)
        : config_(config), padrone_(padrone),
          centrale_(QStringLiteral("quadrivo-centrale-%1").arg(quintptr(this), 0, 16)),
          uscita_(QStringLiteral("quadrivo-uscita-%1").arg(quintptr(this), 0, 16))
    {
    }

    // Must run on the worker's own thread, since a QTimer fires on the thread it belongs to. Being
    // single-shot, it starts no round by itself after the first: each round chooses the delay of
    // the next.
    void avvia()
    {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, this, [this] { giro(); });
        timer_->start(0);
    }

    // Brings forward the next check when the forwarder is resting. Restarting the timer replaces
    // the pending delay, so several wake-ups before the round runs lead to one round. Until avvia
    // has run there is no timer and the call does nothing.
    void sveglia()
    {
        // While waiting to retry, a new result changes nothing: the wait goes on growing.
        if (timer_ && attesa_ms_ == 0) timer_->start(0);
    }

  private:
    void annota(const QString& riga) { emit padrone_->annotazione(riga); }

    // Each way out sets the timer again: guasto with the retry delay, riposo with the regular
    // check, or 0 when results were sent and more may be queued. A new return that skipped this
    // would stop the forwarding without a word.
    void giro()
    {
        QString errore;
        if (!apri(errore)) return guasto(errore);
        GiroInoltro fatto;
        if (!giro_inoltro(centrale_, uscita_, config_.aula, config_.lotto, segno_scaricamenti_,
                          fatto, errore))
            return guasto(errore, fatto.dalla_centrale);
        // Only results count here: a round that sent just downloads or corrections also rests
        // until the next check.
        if (fatto.inviati == 0) return riposo();
        // Added before ripreso is called, so that its line includes the batch that ended the
        // outage.
        inviati_dal_guasto_ += fatto.inviati;
        if (!guasto_.isEmpty()) {
            ripreso();
        }
        attesa_ms_ = 0;
        emit padrone_->inviati(fatto.inviati);
        timer_->start(0); // the next batch, after whatever events are waiting
    }

  public:
    // The stop's last round: batches until the outbox is empty or `scadenza` has passed, and
    // no regular round after it. A forwarder waiting to retry a failing database tries no more.
    void svuota(QDeadlineTimer scadenza)
    {
        // Keeps a pending regular round from starting after the drain.
        if (timer_) timer_->stop();
        int inviati = 0;
        QString errore;
        // The statement limit is set from the time left, so that a single slow statement does not
        // run for the default limit when the stop allows less. Opening comes first because the
        // limit applies to an open session.
        if (guasto_.isEmpty() && apri(errore) &&
            centrale_.limita_attesa(int(scadenza.remainingTime()), errore)) {
            while (!scadenza.hasExpired()) {
                GiroInoltro fatto;
                if (!giro_inoltro(centrale_, uscita_, config_.aula, config_.lotto,
                                  segno_scaricamenti_, fatto, errore) ||
                    fatto.inviati == 0)
                    break;
                inviati += fatto.inviati;
                emit padrone_->inviati(fatto.inviati);
            }
        }
        if (!errore.isEmpty())
            annota(QStringLiteral("alla chiusura l'inoltro al database centrale non è riuscito: %1")
                       .arg(errore));
        // Sent on every path, even when nothing was tried: InoltroCentrale::svuota waits for it
        // and would otherwise sit out its whole timeout.
        emit padrone_->svuotato(inviati);
    }

  private:
    // Opens only what is not open: after a central failure the outbox stays open and just the
    // central side is connected again. The "connected" line is written once in the worker's life,
    // as reconnections are reported by ripreso.
    bool apri(QString& errore)
    {
        if (!uscita_aperta_) {
            if (!uscita_.apri(config_.percorso_esiti, errore)) return false;
            uscita_aperta_ = true;
        }
        if (!centrale_.aperto()) {
            if (!centrale_.apri(config_.conninfo, true, errore)) return false;
            if (!collegato_una_volta_) {
                annota(QStringLiteral("database centrale collegato (%1, aula %2)")
                           .arg(config_.conninfo.trimmed(), config_.aula));
                collegato_una_volta_ = true;
            }
        }
        return true;
    }

    void ripreso()
    {
        annota(QStringLiteral("inoltro al database centrale ripreso dopo %1 s: %2")
                   .arg(inizio_guasto_.secsTo(QDateTime::currentDateTimeUtc()))
                   .arg(quanti(inviati_dal_guasto_, "risultato inviato", "risultati inviati")));
        guasto_.clear();
    }

    // A round with nothing to send still proves that both sides answer, so it ends an outage just
    // as a successful batch does.
    void riposo()
    {
        attesa_ms_ = 0;
        if (!guasto_.isEmpty()) {
            ripreso();
        }
        timer_->start(config_.controllo_ms);
    }

    void guasto(const QString& errore, bool da_centrale = true)
    {
        if (da_centrale) centrale_.chiudi(); // reconnect from scratch next time
        // Doubles the wait at each failure in a row, up to the maximum. With a minimum of 1000 ms
        // and a maximum of 5000 the waits are 1000, 2000, 4000, 5000, 5000. A value above 0 also
        // makes sveglia leave the timer alone.
        attesa_ms_ = attesa_ms_ == 0 ? config_.attesa_minima_ms
                                     : qMin(attesa_ms_ * 2, config_.attesa_massima_ms);
        // Said once per outage. Should the cause have changed by the time the retries wait
        // their longest, the new cause is said once more.
        if (guasto_.isEmpty()) {
            annota(QStringLiteral("inoltro al database centrale sospeso: %1 (i risultati "
                                  "restano in coda in %2 e vengono riprovati)")
                       .arg(errore, config_.percorso_esiti));
            guasto_ = errore;
            ricordato_ = false;
            inviati_dal_guasto_ = 0;
            inizio_guasto_ = QDateTime::currentDateTimeUtc();
        } else if (!ricordato_ && attesa_ms_ == config_.attesa_massima_ms && errore != guasto_) {
            annota(QStringLiteral("inoltro al database centrale ancora sospeso: %1").arg(errore));
            ricordato_ = true;
        }
        timer_->start(attesa_ms_);
    }

    ConfigurazioneInoltro config_;
    InoltroCentrale* padrone_;
    DatabaseCentrale centrale_;
    UscitaCentrale uscita_;
    QTimer* timer_ = nullptr;
    bool uscita_aperta_ = false;
    bool collegato_una_volta_ = false;
    qint64 segno_scaricamenti_ = 0; // every download is sent once per run
    int attesa_ms_ = 0;             // 0: no fault pending
    QString guasto_;                // the first fault of the outage, empty when forwarding works
    // True once a changed cause has been reported in the current outage; cleared when a new one
    // begins.
    bool ricordato_ = false;
    QDateTime inizio_guasto_;
    // Reset when an outage begins, not when it ends, so it is read only in the line that announces
    // the recovery.
    qlonglong inviati_dal_guasto_ = 0;
};

// The worker emits `annotazione` from its own thread, and with this object as the receiver the
// line is queued to the thread it lives on. The log is therefore written from that thread only,
// and its lines appear when its events are processed.
InoltroCentrale::InoltroCentrale(ConfigurazioneInoltro configurazione, QObject* parent)
    : QObject(parent), config_(std::move(configurazione))
{
    thread_.setObjectName(QStringLiteral("inoltro-centrale"));
    connect(
        this, &InoltroCentrale::annotazione, this,
        [registro = Registro(config_.registro)](const QString& riga) { registro.scrivi(riga); });
}

// The thread must have ended before the members go: destroying a running QThread aborts the
// program, and the worker keeps a pointer to this object.
InoltroCentrale::~InoltroCentrale()
{
    ferma();
}

// A second call while running does nothing. The worker is created without a parent because
// moveToThread refuses an object that has one. Its deletion is tied to the end of the thread, so
// its timer and connections are released on the thread that used them. Its avvia is queued and
// runs once the new thread's event loop is up.
void InoltroCentrale::avvia()
{
    if (lavoratore_) return;
    lavoratore_ = new LavoratoreInoltro(config_, this);
    lavoratore_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, lavoratore_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(lavoratore_, [l = lavoratore_] { l->avvia(); });
}

// Only posts the request, so the caller does not wait for the database.
void InoltroCentrale::sveglia()
{
    if (lavoratore_) QMetaObject::invokeMethod(lavoratore_, [l = lavoratore_] { l->sveglia(); });
}

// Drains the queue before a stop, for at most about `attesa_ms`, and reports the outcome. Returns
// how many results are still queued, or -1 when the forwarder is not running or the queue cannot
// be read. It must be called before ferma, and it processes this thread's events while it waits.
qlonglong InoltroCentrale::svuota(int attesa_ms)
{
    if (!lavoratore_) return -1;
    const QDeadlineTimer scadenza(attesa_ms);
    int inviati = 0;
    bool finito = false;
    QEventLoop attesa;
    // The event loop object is the receiver, so the lambda runs on this thread and the two locals
    // need no lock.
    const QMetaObject::Connection fine =
        connect(this, &InoltroCentrale::svuotato, &attesa, [&](int n) {
            inviati = n;
            finito = true;
            attesa.quit();
        });
    QTimer::singleShot(attesa_ms, &attesa, &QEventLoop::quit);
    QMetaObject::invokeMethod(lavoratore_, [l = lavoratore_, scadenza] { l->svuota(scadenza); });
    // The worker checks the deadline between batches; this wait is bounded whatever it does.
    if (!scadenza.hasExpired()) attesa.exec();
    // The lambda refers to local variables, and the worker may still emit the signal after the
    // timeout; the link is cut as soon as the wait is over.
    disconnect(fine);
    // Lines the worker wrote meanwhile (a first connection, an outage) come before the count.
    QCoreApplication::sendPostedEvents(this);

    // The queue is counted through a connection of its own, because the worker's belongs to
    // another thread and may still be in use if the wait ran out.
    qlonglong restanti = -1;
    QString errore;
    UscitaCentrale uscita(QStringLiteral("quadrivo-uscita-chiusura-%1").arg(quintptr(this), 0, 16));
    if (!uscita.apri(config_.percorso_esiti, errore) || !uscita.conta_in_attesa(restanti, errore))
        restanti = -1;
    QString riga = QStringLiteral("alla chiusura: %1 al database centrale")
                       .arg(quanti(inviati, "risultato inviato", "risultati inviati"));
    // Dividing by 1000.0 keeps the fraction: 2500 ms is written as 2.5 s.
    if (!finito) riga += QStringLiteral(" (scaduti i %1 s di attesa)").arg(attesa_ms / 1000.0);
    if (restanti > 0)
        riga += QStringLiteral("; %1 in coda in %2 (%3 al prossimo avvio con --central o con "
                               "quadrivo-server forward)")
                    .arg(quanti(restanti, "resta", "restano"), config_.percorso_esiti,
                         restanti == 1 ? QStringLiteral("parte") : QStringLiteral("partono"));
    else if (restanti < 0)
        riga +=
            QStringLiteral("; coda in %1 non leggibile: %2").arg(config_.percorso_esiti, errore);
    emit annotazione(riga);
    return restanti;
}

// Ends the worker's event loop and waits without a limit of its own: a database call in progress
// has to return first, which is why the connection carries timeouts. Clearing the pointer makes a
// second call, such as the destructor's, return at once.
void InoltroCentrale::ferma()
{
    if (!lavoratore_) return;
    thread_.quit();
    thread_.wait();
    lavoratore_ = nullptr;
}
