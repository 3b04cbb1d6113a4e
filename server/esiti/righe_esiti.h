#pragma once

#include "server/esiti/record_esiti.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>

// Reading rows of the results store, shared by the store itself and by the outbox reader,
// which reach the same tables through connections of their own.

// Times as the store keeps them: UTC, ISO 8601 with milliseconds.
QString data_db(const QDateTime& t);
QDateTime da_data_db(const QString& t);

// Fills the delivery fields of `e` from seven columns starting at `primo`, in this order:
// ricevuto, questionario, nome, ip_messaggio, ip_connessione, esatte, totale.
void leggi_colonne_esito(const QSqlQuery& q, int primo, EsitoRegistrato& e);

// Prepares the query that `leggi_errate` runs once per result.
bool prepara_errate(QSqlQuery& errate, QString& errore);
// Appends the wrong answers of result `esito` in the order they were given.
bool leggi_errate(QSqlQuery& errate, qlonglong esito, QList<RispostaErrata>& dove, QString& errore);
