/*
 * Maps a result record to a row of `esiti` and back through one table of columns, each with a
 * function that writes it and one that reads it. The SELECT list, the INSERT text, the bound
 * values and the row reader all loop over that table, so they agree on names and order. The wrong
 * answers are kept in `risposte_errate` and come from a second query, prepared once and then run
 * per result.
 */
#include "server/esiti/righe_esiti.h"

#include "server/esiti/sql_comune.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace {

// An empty text becomes a typed NULL, so "no value" has a single form in the column; reading it
// back gives an empty string again.
QVariant testo_o_null(const QString& t)
{
    return t.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(t);
}

// -1 (no status came) is NULL in the file.
QVariant numero_o_null(int n)
{
    return n < 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(n);
}

// NULL must be tested first: toInt() turns it into 0, which would read as a known count of zero.
int numero_o_meno_uno(const QVariant& v)
{
    return v.isNull() ? -1 : v.toInt();
}

// "3,7,12"; empty for none; NULL when not known.
QVariant elenco_o_null(const std::optional<QList<int>>& domande)
{
    if (!domande) return QVariant(QMetaType(QMetaType::QString));
    QStringList t;
    for (const int d : *domande)
        t.append(QString::number(d));
    // Empty, not NULL: none confirmed after the time is known.
    return t.isEmpty() ? QStringLiteral("") : t.join(QLatin1Char(','));
}

// Undoes elenco_o_null: NULL gives nullopt, an empty text gives an empty list. Pieces that are not
// positive integers are dropped, so "3,x,0,12" gives 3 and 12.
std::optional<QList<int>> da_elenco(const QVariant& v)
{
    if (v.isNull()) return std::nullopt;
    QList<int> domande;
    for (const QString& d : v.toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const int n = d.toInt(); n > 0) domande.append(n);
    return domande;
}

} // namespace

QString data_db(const QDateTime& t)
{
    // Converting to UTC first makes the text end in "Z", from which da_data_db gets the zone back.
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime da_data_db(const QString& t)
{
    return QDateTime::fromString(t, Qt::ISODateWithMs);
}

const QList<ColonnaEsito>& colonne_esito()
{
    using E = EsitoRegistrato;
    // Each name serves as column, placeholder and lookup key, so it must match the schema exactly;
    // a new column needs an entry here and a schema step. Rows stored before `ricominciata`
    // existed hold NULL there, which toInt() reads as 0 and so as false.
    static const QList<ColonnaEsito> colonne = {
        {"ricevuto", [](const E& e) { return QVariant(data_db(e.ricevuto)); },
         [](const QVariant& v, E& e) { e.ricevuto = da_data_db(v.toString()); }},
        {"questionario", [](const E& e) { return QVariant(e.questionario); },
         [](const QVariant& v, E& e) { e.questionario = v.toString(); }},
        {"nome", [](const E& e) { return QVariant(e.nome); },
         [](const QVariant& v, E& e) { e.nome = v.toString(); }},
        {"ip_messaggio", [](const E& e) { return QVariant(e.ip_messaggio); },
         [](const QVariant& v, E& e) { e.ip_messaggio = v.toString(); }},
        {"ip_connessione", [](const E& e) { return QVariant(e.ip_connessione); },
         [](const QVariant& v, E& e) { e.ip_connessione = v.toString(); }},
        {"esatte", [](const E& e) { return QVariant(e.esatte); },
         [](const QVariant& v, E& e) { e.esatte = v.toInt(); }},
        {"totale", [](const E& e) { return QVariant(e.totale); },
         [](const QVariant& v, E& e) { e.totale = v.toInt(); }},
        {"impronta", [](const E& e) { return testo_o_null(e.impronta); },
         [](const QVariant& v, E& e) { e.impronta = v.toString(); }},
        {"importato_da", [](const E& e) { return testo_o_null(e.importato_da); },
         [](const QVariant& v, E& e) { e.importato_da = v.toString(); }},
        {"uscite", [](const E& e) { return numero_o_null(e.uscite); },
         [](const QVariant& v, E& e) { e.uscite = numero_o_meno_uno(v); }},
        {"secondi_fuori", [](const E& e) { return numero_o_null(e.secondi_fuori); },
         [](const QVariant& v, E& e) { e.secondi_fuori = numero_o_meno_uno(v); }},
        {"ricominciata", [](const E& e) { return QVariant(e.ricominciata ? 1 : 0); },
         [](const QVariant& v, E& e) { e.ricominciata = v.toInt() == 1; }},
        {"secondi_extra", [](const E& e) { return numero_o_null(e.secondi_extra); },
         [](const QVariant& v, E& e) { e.secondi_extra = numero_o_meno_uno(v); }},
        {"dopo_tempo", [](const E& e) { return elenco_o_null(e.dopo_tempo); },
         [](const QVariant& v, E& e) { e.dopo_tempo = da_elenco(v); }},
    };
    return colonne;
}

QString elenco_colonne_esito(const QString& tabella)
{
    QStringList nomi;
    for (const ColonnaEsito& c : colonne_esito()) {
        const QString nome = QLatin1String(c.nome);
        // With table "e" the column `nome` becomes "e.nome AS nome"; without the alias the name
        // reported for a joined column would be up to the database.
        nomi.append(tabella.isEmpty() ? nome : QStringLiteral("%1.%2 AS %2").arg(tabella, nome));
    }
    return nomi.join(QStringLiteral(", "));
}

QString inserimento_esito()
{
    QStringList segnaposti;
    for (const ColonnaEsito& c : colonne_esito())
        segnaposti.append(QLatin1Char(':') + QLatin1String(c.nome));
    // Gives "INSERT INTO esiti (ricevuto, ...) VALUES (:ricevuto, ...)". The row id is left out,
    // so SQLite assigns it.
    return QStringLiteral("INSERT INTO esiti (%1) VALUES (%2)")
        .arg(elenco_colonne_esito(), segnaposti.join(QStringLiteral(", ")));
}

// The query must have been prepared from inserimento_esito(). Every placeholder is bound again at
// each call, so one prepared query can store many results with no value left over from the one
// before.
void lega_esito(QSqlQuery& q, const EsitoRegistrato& e)
{
    for (const ColonnaEsito& c : colonne_esito())
        q.bindValue(QLatin1Char(':') + QLatin1String(c.nome), c.valore(e));
}

void LettoreEsito::leggi(const QSqlQuery& q, EsitoRegistrato& e)
{
    const QList<ColonnaEsito>& colonne = colonne_esito();
    // A column that is absent is kept as -1, so the lookup is not repeated for it. The positions
    // hold for one column order only: use a new reader for a different query.
    if (posizioni_.isEmpty()) {
        const QSqlRecord r = q.record();
        for (const ColonnaEsito& c : colonne)
            posizioni_.append(r.indexOf(QLatin1String(c.nome)));
    }
    // A column the query did not select is left as the record has it.
    for (qsizetype i = 0; i < colonne.size(); ++i)
        if (posizioni_[i] >= 0) colonne[i].leggi(q.value(posizioni_[i]), e);
    // Imports of earlier versions stored a placeholder for the connection: the PC's own address
    // ties them to their download, as it does for later imports.
    if (e.importato() && e.ip_connessione == QLatin1String("importato"))
        e.ip_connessione = e.ip_messaggio;
}

bool prepara_errate(QSqlQuery& errate, QString& errore)
{
    // Must be set before the query runs; the rows are read once from first to last, so Qt need not
    // cache them.
    errate.setForwardOnly(true);
    return prepara(errate,
                   QStringLiteral("SELECT domanda, risposta FROM risposte_errate WHERE "
                                  "esito = :esito ORDER BY ordine"),
                   errore);
}

// `dove` is not cleared, so a list already filled for this result would get its answers twice. A
// result with no wrong answers adds nothing and still returns true.
bool leggi_errate(QSqlQuery& errate, qlonglong esito, QList<RispostaErrata>& dove, QString& errore)
{
    errate.bindValue(QStringLiteral(":esito"), esito);
    if (!esegui(errate, errore)) return false;
    while (errate.next())
        dove.append({errate.value(QStringLiteral("domanda")).toInt(),
                     errate.value(QStringLiteral("risposta")).toInt()});
    return true;
}
