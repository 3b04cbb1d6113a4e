#include "server/esiti/sql_comune.h"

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

namespace {

// libpq's messages end with a newline and may span lines: the log keeps one line per event.
QString una_riga(const QSqlError& e)
{
    return e.text().simplified();
}

} // namespace

bool inizia_transazione(QSqlDatabase& db, Transazione tipo, QString& errore)
{
    if (tipo == Transazione::Immediata)
        return esegui(db, QStringLiteral("BEGIN IMMEDIATE"), errore);
    if (db.transaction()) return true;
    errore = una_riga(db.lastError());
    return false;
}

bool conferma_transazione(QSqlDatabase& db, Transazione tipo, QString& errore)
{
    if (tipo == Transazione::Immediata) return esegui(db, QStringLiteral("COMMIT"), errore);
    if (db.commit()) return true;
    errore = una_riga(db.lastError());
    return false;
}

void annulla_transazione(QSqlDatabase& db, Transazione tipo)
{
    if (tipo == Transazione::Immediata)
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    else
        db.rollback();
}
