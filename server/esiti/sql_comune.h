#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// The few steps every store of the server takes through Qt Sql, with the driver's message in
// `errore` when they fail.

bool prepara(QSqlQuery& q, const QString& sql, QString& errore);
bool esegui(QSqlQuery& q, QString& errore);
// One statement on `db`; a failure names the start of the statement too.
bool esegui(QSqlDatabase& db, const QString& sql, QString& errore);

// Immediata (SQLite's BEGIN IMMEDIATE) takes the write lock at the start, so that a read made
// inside the transaction still holds when its write comes; another writer waits for it.
enum class Transazione { Differita, Immediata };

bool inizia_transazione(QSqlDatabase& db, Transazione tipo, QString& errore);
bool conferma_transazione(QSqlDatabase& db, Transazione tipo, QString& errore);
void annulla_transazione(QSqlDatabase& db, Transazione tipo);

// Runs `corpo` inside one transaction on `db`: committed when `corpo` returns true, rolled back
// when it returns false or the commit fails. `corpo` writes its own `errore`; a failed begin or
// commit writes the driver's message, on one line.
template <typename F>
bool in_transazione(QSqlDatabase& db, QString& errore, F corpo,
                    Transazione tipo = Transazione::Differita)
{
    if (!inizia_transazione(db, tipo, errore)) return false;
    if (corpo() && conferma_transazione(db, tipo, errore)) return true;
    annulla_transazione(db, tipo);
    return false;
}
