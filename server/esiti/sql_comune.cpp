/*
 * Runs the basic steps of Qt Sql (prepare, execute, begin, commit, roll back, open) and turns a
 * driver's failure into a kind and a message. The overloads that fill an Errore do the work; those
 * that take a QString call them and keep only the message. The connection class stores just a
 * name: the connection itself sits in Qt's registry and is looked up by that name each time.
 */
#include "server/esiti/sql_comune.h"

#include <QFileInfo>
#include <QSqlRecord>

namespace {

// libpq's messages end with a newline and may span lines: the log keeps one line per event.
QString una_riga(const QSqlError& e)
{
    return e.text().simplified();
}

Errore errore_di(const QSqlError& e, const QString& testo)
{
    return {tipo_di(e), testo};
}

} // namespace

TipoErrore tipo_di(const QSqlError& e)
{
    bool numero = false;
    const int codice = e.nativeErrorCode().toInt(&numero);
    // Extended code 261 is 256 + 5, so its low byte is 5 and it counts as busy. Code 2067 has low
    // byte 19, which no case takes, so it goes on to the tests below.
    if (numero) {
        // SQLite's result codes; an extended code keeps the primary one in its low byte.
        switch (codice & 0xff) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return TipoErrore::Bloccato;
        case 3:  // SQLITE_PERM
        case 8:  // SQLITE_READONLY
        case 23: // SQLITE_AUTH
            return TipoErrore::Rifiutato;
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            return TipoErrore::Malformato;
        case 14: // SQLITE_CANTOPEN
            return TipoErrore::Mancante;
        default:
            break;
        }
    }
    // PostgreSQL's SQLSTATE.
    const QString stato = e.nativeErrorCode();
    // A lock that could not be had, and a deadlock. Both codes contain a letter, so the conversion
    // to a number above fails for them.
    if (stato == QLatin1String("55P03") || stato == QLatin1String("40P01"))
        return TipoErrore::Bloccato;
    if (stato.startsWith(QLatin1String("28")) || stato == QLatin1String("42501"))
        return TipoErrore::Rifiutato;
    // An undefined table, and a database that does not exist.
    if (stato == QLatin1String("42P01") || stato == QLatin1String("3D000"))
        return TipoErrore::Mancante;
    // An error that was never set has type NoError and gives Nessuno; a real failure with an
    // unlisted code stays Altro.
    return e.type() == QSqlError::NoError ? TipoErrore::Nessuno : TipoErrore::Altro;
}

int colonna(const QSqlQuery& q, const char* nome)
{
    const int i = q.record().indexOf(QLatin1String(nome));
    // A missing name is a mistake in the SQL text, so debug builds stop here; where asserts are
    // compiled out the caller gets -1.
    Q_ASSERT_X(i >= 0, "colonna", nome);
    return i;
}

bool prepara(QSqlQuery& q, const QString& sql, Errore& errore)
{
    if (q.prepare(sql)) return true;
    errore = errore_di(q.lastError(), q.lastError().text());
    return false;
}

bool prepara(QSqlQuery& q, const QString& sql, QString& errore)
{
    Errore e;
    if (prepara(q, sql, e)) return true;
    errore = e.messaggio;
    return false;
}

bool esegui(QSqlQuery& q, Errore& errore)
{
    if (q.exec()) return true;
    errore = errore_di(q.lastError(), q.lastError().text());
    return false;
}

bool esegui(QSqlQuery& q, QString& errore)
{
    Errore e;
    if (esegui(q, e)) return true;
    errore = e.messaggio;
    return false;
}

bool esegui(QSqlDatabase& db, const QString& sql, Errore& errore)
{
    // Local on purpose: the statement is closed on return, so none is left open on the connection
    // when a COMMIT follows.
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    errore =
        errore_di(q.lastError(), QStringLiteral("%1 (%2)").arg(q.lastError().text(), sql.left(60)));
    return false;
}

bool esegui(QSqlDatabase& db, const QString& sql, QString& errore)
{
    Errore e;
    if (esegui(db, sql, e)) return true;
    errore = e.messaggio;
    return false;
}

bool inizia_transazione(QSqlDatabase& db, Transazione tipo, Errore& errore)
{
    // Qt's transaction() cannot ask for the immediate kind, so the statement is sent as plain SQL.
    // Commit and rollback must then be given the same `tipo`.
    if (tipo == Transazione::Immediata)
        return esegui(db, QStringLiteral("BEGIN IMMEDIATE"), errore);
    if (db.transaction()) return true;
    errore = errore_di(db.lastError(), una_riga(db.lastError()));
    return false;
}

bool conferma_transazione(QSqlDatabase& db, Transazione tipo, Errore& errore)
{
    if (tipo == Transazione::Immediata) return esegui(db, QStringLiteral("COMMIT"), errore);
    if (db.commit()) return true;
    errore = errore_di(db.lastError(), una_riga(db.lastError()));
    return false;
}

bool inizia_transazione(QSqlDatabase& db, Transazione tipo, QString& errore)
{
    Errore e;
    if (inizia_transazione(db, tipo, e)) return true;
    errore = e.messaggio;
    return false;
}

bool conferma_transazione(QSqlDatabase& db, Transazione tipo, QString& errore)
{
    Errore e;
    if (conferma_transazione(db, tipo, e)) return true;
    errore = e.messaggio;
    return false;
}

// Reports nothing, so that the `errore` of the failure that led here is kept. It is also needed
// after a failed commit: SQLite leaves the transaction open when COMMIT finds the file busy.
void annulla_transazione(QSqlDatabase& db, Transazione tipo)
{
    if (tipo == Transazione::Immediata)
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    else
        db.rollback();
}

ConnessioneSql::ConnessioneSql(QString nome) : nome_(std::move(nome)) {}

// The order matters: Qt wants no copy or query of a connection alive when it is removed. The copy
// made in chiudi() is gone by then; callers must have let go of their own queries.
ConnessioneSql::~ConnessioneSql()
{
    chiudi();
    if (QSqlDatabase::contains(nome_)) QSqlDatabase::removeDatabase(nome_);
}

void ConnessioneSql::chiudi()
{
    // Before the first opening the name is not registered, and db() returns an invalid object:
    // there is nothing to close.
    QSqlDatabase d = db();
    if (d.isValid()) d.close();
}

QSqlDatabase ConnessioneSql::registra(const QString& driver)
{
    // A second opening reuses the registered connection, and `false` keeps Qt from opening it
    // here, before its settings are in place. The driver of the first call stays, so one object
    // must keep to one kind of database.
    return QSqlDatabase::contains(nome_) ? QSqlDatabase::database(nome_, false)
                                         : QSqlDatabase::addDatabase(driver, nome_);
}

bool ConnessioneSql::apri_sqlite(const QString& percorso, bool solo_esistente, Errore& errore)
{
    chiudi();
    // Tested before the open, because SQLite would create the file; a directory is refused as
    // well.
    if (solo_esistente && !QFileInfo(percorso).isFile()) {
        errore = {TipoErrore::Mancante,
                  QStringLiteral("file dei risultati %1 non trovato").arg(percorso)};
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        errore = {TipoErrore::Mancante,
                  QStringLiteral("manca il driver SQLite di Qt (pacchetto libqt6sql6-sqlite)")};
        return false;
    }
    QSqlDatabase d = registra(QStringLiteral("QSQLITE"));
    d.setDatabaseName(percorso);
    if (!d.open()) {
        errore = errore_di(
            d.lastError(),
            QStringLiteral("non riesco ad aprire %1: %2").arg(percorso, d.lastError().text()));
        return false;
    }
    return true;
}

bool ConnessioneSql::apri_postgres(const QString& opzioni, Errore& errore)
{
    chiudi();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        errore = {TipoErrore::Mancante,
                  QStringLiteral("manca il driver PostgreSQL di Qt (pacchetto libqt6sql6-psql)")};
        return false;
    }
    QSqlDatabase d = registra(QStringLiteral("QPSQL"));
    d.setConnectOptions(opzioni);
    if (!d.open()) {
        errore = errore_di(d.lastError(), una_riga(d.lastError()));
        return false;
    }
    return true;
}
