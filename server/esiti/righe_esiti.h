#pragma once

#include "server/esiti/errore.h"
#include "server/esiti/record_esiti.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// The columns of the results store's `esiti` table, each named once with how it is written
// from a result and read back into one; the store, its live reading and the outbox reader
// build their statements from this list and read the rows by name.

// Times as the store keeps them: UTC, ISO 8601 with milliseconds.
QString data_db(const QDateTime& t);
QDateTime da_data_db(const QString& t);

struct ColonnaEsito
{
    const char* nome;
    QVariant (*valore)(const EsitoRegistrato& e);
    void (*leggi)(const QVariant& v, EsitoRegistrato& e);
};

// Every column of `esiti` but its row id, in the table's order.
const QList<ColonnaEsito>& colonne_esito();

// "ricevuto, questionario, ...", each prefixed with `tabella.` and named by `AS` when a table
// is given, so that a join reads them by the same names.
QString elenco_colonne_esito(const QString& tabella = {});
// The INSERT of a result into `esiti`, with a placeholder ":nome" per column.
QString inserimento_esito();
void lega_esito(QSqlQuery& q, const EsitoRegistrato& e);

// Reads the columns of `colonne_esito()` from the rows of a query, by name: the positions are
// looked up once, on the first row.
class LettoreEsito
{
  public:
    void leggi(const QSqlQuery& q, EsitoRegistrato& e);

  private:
    QList<int> posizioni_;
};

// Prepares the query that `leggi_errate` runs once per result.
bool prepara_errate(QSqlQuery& errate, QString& errore);
// Appends the wrong answers of result `esito` in the order they were given.
bool leggi_errate(QSqlQuery& errate, qlonglong esito, QList<RispostaErrata>& dove, QString& errore);
