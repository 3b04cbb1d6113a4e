/*
 * Reads stored results back from SQL queries: one function copies the main columns of a row, the
 * other two prepare the query for the wrong answers and run it for a given result, so one prepared
 * query can serve many results.
 */
#include "server/righe_esiti.h"

#include <QDateTime>
#include <QSqlError>
#include <QVariant>

// The query must select these seven columns in this order, starting at `primo`; `e.errate` is not
// touched here.
void leggi_colonne_esito(const QSqlQuery& q, int primo, EsitoRegistrato& e)
{
    e.ricevuto = QDateTime::fromString(q.value(primo).toString(), Qt::ISODateWithMs);
    e.questionario = q.value(primo + 1).toString();
    e.nome = q.value(primo + 2).toString();
    e.ip_messaggio = q.value(primo + 3).toString();
    e.ip_connessione = q.value(primo + 4).toString();
    e.esatte = q.value(primo + 5).toInt();
    e.totale = q.value(primo + 6).toInt();
}

bool prepara_errate(QSqlQuery& errate, QString& errore)
{
    errate.setForwardOnly(true);
    if (errate.prepare(QStringLiteral("SELECT domanda, risposta FROM risposte_errate WHERE "
                                      "esito = :esito ORDER BY ordine")))
        return true;
    errore = errate.lastError().text();
    return false;
}

bool leggi_errate(QSqlQuery& errate, qlonglong esito, QList<RispostaErrata>& dove, QString& errore)
{
    errate.bindValue(QStringLiteral(":esito"), esito);
    if (!errate.exec()) {
        errore = errate.lastError().text();
        return false;
    }
    // Rows are appended in the query's order and `dove` is not cleared first.
    while (errate.next())
        dove.append({errate.value(0).toInt(), errate.value(1).toInt()});
    return true;
}
