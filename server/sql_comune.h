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
