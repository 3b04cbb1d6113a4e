#pragma once

#include "server/esiti/errore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

// The few steps every store of the server takes through Qt Sql, with the driver's message in
// `errore` when they fail. Each step comes in two forms: the message alone, or the message with
// its kind (a lock held by another program, a missing table...), read from the driver's code.

TipoErrore tipo_di(const QSqlError& e);

bool prepara(QSqlQuery& q, const QString& sql, QString& errore);
bool prepara(QSqlQuery& q, const QString& sql, Errore& errore);
bool esegui(QSqlQuery& q, QString& errore);
bool esegui(QSqlQuery& q, Errore& errore);
// One statement on `db`; a failure names the start of the statement too.
bool esegui(QSqlDatabase& db, const QString& sql, QString& errore);
bool esegui(QSqlDatabase& db, const QString& sql, Errore& errore);

// Where the column `nome` is in the rows of `q` (which has run): read once before the rows, so
// that rows are read by name without a lookup per value.
int colonna(const QSqlQuery& q, const char* nome);

// Immediata (SQLite's BEGIN IMMEDIATE) takes the write lock at the start, so that a read made
// inside the transaction still holds when its write comes; another writer waits for it.
enum class Transazione { Differita, Immediata };

bool inizia_transazione(QSqlDatabase& db, Transazione tipo, Errore& errore);
bool conferma_transazione(QSqlDatabase& db, Transazione tipo, Errore& errore);
bool inizia_transazione(QSqlDatabase& db, Transazione tipo, QString& errore);
bool conferma_transazione(QSqlDatabase& db, Transazione tipo, QString& errore);
void annulla_transazione(QSqlDatabase& db, Transazione tipo);

// Runs `corpo` inside one transaction on `db`: committed when `corpo` returns true, rolled back
// when it returns false or the commit fails. `corpo` writes its own `errore` (a QString or an
// Errore); a failed begin or commit writes the driver's message, on one line.
template <typename E, typename F>
bool in_transazione(QSqlDatabase& db, E& errore, F corpo, Transazione tipo = Transazione::Differita)
{
    if (!inizia_transazione(db, tipo, errore)) return false;
    if (corpo() && conferma_transazione(db, tipo, errore)) return true;
    annulla_transazione(db, tipo);
    return false;
}

// One named connection of Qt Sql, owned: the store, the outbox reader and the central database
// each hold one, and it is closed and unregistered when it goes.
class ConnessioneSql
{
  public:
    explicit ConnessioneSql(QString nome);
    ~ConnessioneSql();
    ConnessioneSql(const ConnessioneSql&) = delete;
    ConnessioneSql& operator=(const ConnessioneSql&) = delete;

    // The results store, or another SQLite file. With `solo_esistente` a missing file is an
    // error (Mancante) instead of a new empty file.
    bool apri_sqlite(const QString& percorso, bool solo_esistente, Errore& errore);
    // A PostgreSQL database through libpq's keyword=value options.
    bool apri_postgres(const QString& opzioni, Errore& errore);
    void chiudi();

    QSqlDatabase db() const { return QSqlDatabase::database(nome_, false); }
    const QString& nome() const { return nome_; }

  private:
    QSqlDatabase registra(const QString& driver);

    QString nome_;
};
