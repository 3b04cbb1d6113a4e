/*
 * Runs Qt Sql's prepare and exec steps, returning false with the driver's message on failure; on
 * success `errore` is left as it was, not cleared.
 */
#include "server/sql_comune.h"

#include <QSqlError>

bool prepara(QSqlQuery& q, const QString& sql, QString& errore)
{
    if (q.prepare(sql)) return true;
    errore = q.lastError().text();
    return false;
}

bool esegui(QSqlQuery& q, QString& errore)
{
    if (q.exec()) return true;
    errore = q.lastError().text();
    return false;
}

bool esegui(QSqlDatabase& db, const QString& sql, QString& errore)
{
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    errore = QStringLiteral("%1 (%2)").arg(q.lastError().text(), sql.left(60));
    return false;
}
