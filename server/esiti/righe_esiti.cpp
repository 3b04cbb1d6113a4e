#include "server/esiti/righe_esiti.h"

#include "server/esiti/sql_comune.h"

#include <QDateTime>
#include <QVariant>

QString data_db(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime da_data_db(const QString& t)
{
    return QDateTime::fromString(t, Qt::ISODateWithMs);
}

void leggi_colonne_esito(const QSqlQuery& q, int primo, EsitoRegistrato& e)
{
    e.ricevuto = da_data_db(q.value(primo).toString());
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
    return prepara(errate,
                   QStringLiteral("SELECT domanda, risposta FROM risposte_errate WHERE "
                                  "esito = :esito ORDER BY ordine"),
                   errore);
}

bool leggi_errate(QSqlQuery& errate, qlonglong esito, QList<RispostaErrata>& dove, QString& errore)
{
    errate.bindValue(QStringLiteral(":esito"), esito);
    if (!esegui(errate, errore)) return false;
    while (errate.next())
        dove.append({errate.value(0).toInt(), errate.value(1).toInt()});
    return true;
}
