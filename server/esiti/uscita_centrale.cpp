/*
 * Fills and reads the queue of results, and of corrections to the keys, that wait to go to the
 * central database. The free functions describe a questionnaire and add a queue row through the
 * caller's query; the class reads the file on a connection of its own, which apri() must open
 * before the other calls. A row waits while its `inviato` is NULL: the reading calls return it
 * again until the matching marking call writes the time. Downloads have no such mark, and the
 * caller keeps the last row id instead.
 */
#include "server/esiti/uscita_centrale.h"

#include "core/cp1252.h"
#include "server/esiti/righe_esiti.h"
#include "server/esiti/sql_comune.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

namespace {

// A null QString is bound as SQL NULL; these columns hold an empty text instead.
QString testo(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// Made once, when the row is queued, and stored with it, so a result read again carries the same
// key. The schema step that queued older results wrote keys without dashes; both forms read as a
// uuid.
QString nuova_chiave()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

DescrizioneQuestionario descrivi_questionario(const Questionario& q)
{
    DescrizioneQuestionario d;
    // The hash covers the raw bytes, so even a changed line ending gives another fingerprint.
    d.impronta =
        QString::fromLatin1(QCryptographicHash::hash(q.testo, QCryptographicHash::Sha256).toHex());
    // Header line 5 is free text: teachers write the title of the test there.
    const QList<QByteArray> righe = q.testo.split('\n');
    // Index 4 is the fifth line, so at least five are needed; a shorter text leaves the title
    // null, which testo() stores as empty. trimmed() also removes the "\r" left by Windows line
    // endings.
    if (righe.size() > 4) d.titolo = da_cp1252(Testo(righe.at(4))).trimmed();
    return d;
}

bool prepara_uscita(QSqlQuery& q, Errore& errore)
{
    return prepara(q,
                   QStringLiteral("INSERT INTO uscita_centrale (esito, chiave, impronta, titolo) "
                                  "VALUES (:esito, :chiave, :impronta, :titolo)"),
                   errore);
}

// `q` must come from prepara_uscita and can be used again for the next result. `esito` is the
// primary key of the queue, so queuing the same result twice fails.
bool metti_in_uscita(QSqlQuery& q, qlonglong esito, const EsitoRegistrato& e, Errore& errore)
{
    q.bindValue(QStringLiteral(":esito"), esito);
    q.bindValue(QStringLiteral(":chiave"), nuova_chiave());
    q.bindValue(QStringLiteral(":impronta"), testo(e.impronta_questionario));
    q.bindValue(QStringLiteral(":titolo"), testo(e.titolo_questionario));
    return esegui(q, errore);
}

UscitaCentrale::UscitaCentrale(QString nome_connessione) : connessione_(std::move(nome_connessione))
{
}

UscitaCentrale::~UscitaCentrale() = default;

bool UscitaCentrale::apri(const QString& percorso, QString& errore)
{
    Errore e;
    // `true` asks for an existing file: a wrong path must give an error, not a new empty database.
    if (!connessione_.apri_sqlite(percorso, true, e)) {
        errore = e.messaggio;
        return false;
    }
    QSqlDatabase db = connessione_.db();
    // The server writes results on its own connection; wait for its commits rather than fail.
    if (!esegui(db, QStringLiteral("PRAGMA busy_timeout=10000"), errore)) return false;
    QSqlQuery q(db);
    // This class does not run the schema steps, so a file older than the queue is refused here
    // with advice on what to do, rather than at the first read with a driver's message.
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                               "'uscita_centrale'"))) {
        errore = q.lastError().text();
        return false;
    }
    if (!q.next()) {
        errore = QStringLiteral("%1 non ha la coda verso il database centrale: avvia il server "
                                "una volta con questo file")
                     .arg(percorso);
        return false;
    }
    return true;
}

// Works in two passes: first the waiting results, oldest id first and at most `quanti`, then the
// wrong answers of each. Pass an empty `lotto`: entries already in it would have their wrong
// answers read and appended again.
bool UscitaCentrale::leggi_lotto(int quanti, QList<EsitoInUscita>& lotto, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Both tables have a column `impronta`, the questionnaire's in the queue and the result's own
    // in `esiti`. The aliases keep them apart, since the row reader looks up "impronta" by name
    // and must find the result's.
    if (!prepara(q,
                 QStringLiteral("SELECT u.esito AS id, u.chiave AS chiave, u.impronta AS "
                                "impronta_questionario, u.titolo AS titolo_questionario, %1 FROM "
                                "uscita_centrale AS u JOIN esiti AS e ON e.id = u.esito WHERE "
                                "u.inviato IS NULL ORDER BY u.esito LIMIT :quanti")
                     .arg(elenco_colonne_esito(QStringLiteral("e"))),
                 errore))
        return false;
    q.bindValue(QStringLiteral(":quanti"), quanti);
    if (!esegui(q, errore)) return false;
    const int id = colonna(q, "id");
    const int chiave = colonna(q, "chiave");
    const int impronta = colonna(q, "impronta_questionario");
    const int titolo = colonna(q, "titolo_questionario");
    LettoreEsito lettore;
    while (q.next()) {
        EsitoInUscita u;
        u.id = q.value(id).toLongLong();
        u.chiave = q.value(chiave).toString();
        lettore.leggi(q, u.esito);
        u.esito.impronta_questionario = q.value(impronta).toString();
        u.esito.titolo_questionario = q.value(titolo).toString();
        lotto.append(u);
    }
    // next() returns false both at the end and on an error; without this test a read cut short
    // would pass for a complete batch.
    if (q.lastError().isValid()) {
        errore = q.lastError().text();
        return false;
    }
    // Ends the first statement, and with it SQLite's read lock, before the second query begins.
    q.finish();
    QSqlQuery errate(db);
    if (!prepara_errate(errate, errore)) return false;
    // `lotto` already holds the results at this point, so after a false return it is incomplete
    // and must not be used.
    for (EsitoInUscita& u : lotto)
        if (!leggi_errate(errate, u.id, u.esito.errate, errore)) return false;
    return true;
}

bool UscitaCentrale::segna_inviati(const QList<EsitoInUscita>& lotto, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    // The batch is marked as a whole or not at all. After a failure the next read returns all of
    // it again, each result still under its own `chiave`.
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        bool ok = q.prepare(
            QStringLiteral("UPDATE uscita_centrale SET inviato = :quando WHERE esito = :esito"));
        const QString adesso = data_db(QDateTime::currentDateTimeUtc());
        // `ok` starts from the outcome of prepare, so a failed prepare skips the loop. The loop
        // stops at the first failed update, while lastError() still describes it. An empty batch
        // commits nothing and returns true.
        for (int i = 0; ok && i < lotto.size(); ++i) {
            q.bindValue(QStringLiteral(":quando"), adesso);
            q.bindValue(QStringLiteral(":esito"), lotto[i].id);
            ok = q.exec();
        }
        if (!ok) errore = q.lastError().text();
        return ok;
    });
}

bool UscitaCentrale::conta_in_attesa(qlonglong& quanti, QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    // count(*) gives one row even for an empty queue, so a missing row means an error and not
    // zero.
    if (!q.exec(QStringLiteral("SELECT count(*) AS quanti FROM uscita_centrale WHERE inviato IS "
                               "NULL")) ||
        !q.next()) {
        errore = q.lastError().text();
        return false;
    }
    quanti = q.value(colonna(q, "quanti")).toLongLong();
    return true;
}

bool UscitaCentrale::leggi_scaricamenti(qint64 dopo, QStringList& indirizzi, qint64& ultimo,
                                        QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One row per address, ordered by its latest download. With `dopo` 4 and rows 5 from A, 6 from
    // B and 7 from A, the groups are B with 6 and A with 7: `indirizzi` gets B, A and `ultimo`
    // becomes 7. Rows whose `kill` is not 0 are passed over.
    if (!prepara(q,
                 QStringLiteral("SELECT indirizzo, max(id) AS ultimo FROM scaricamenti WHERE "
                                "kill = 0 AND id > :dopo GROUP BY indirizzo ORDER BY 2"),
                 errore))
        return false;
    q.bindValue(QStringLiteral(":dopo"), dopo);
    if (!esegui(q, errore)) return false;
    const int indirizzo = colonna(q, "indirizzo");
    const int riga = colonna(q, "ultimo");
    // Set before the loop, so that with no new rows the caller gets its own mark back and can pass
    // it again next time.
    ultimo = dopo;
    while (q.next()) {
        indirizzi.append(q.value(indirizzo).toString());
        ultimo = qMax(ultimo, q.value(riga).toLongLong());
    }
    return true;
}

bool UscitaCentrale::leggi_rettifiche(int quanti, QList<RettificaDomanda>& rettifiche,
                                      QString& errore)
{
    QSqlDatabase db = connessione_.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT %1 FROM rettifiche WHERE inviato IS NULL ORDER BY id "
                                "LIMIT :quanti")
                     .arg(colonne_rettifica()),
                 errore))
        return false;
    q.bindValue(QStringLiteral(":quanti"), quanti);
    // The lambda tells the row reader how this file keeps times: as text, which da_data_db turns
    // into a QDateTime.
    return esegui(q, errore) &&
           leggi_righe_rettifiche(
               q, rettifiche, [](const QVariant& v) { return da_data_db(v.toString()); }, errore);
}

// Rows are found by `chiave`, which is unique, so each update touches one row at most; a key not
// in the table changes nothing and is not an error.
bool UscitaCentrale::segna_rettifiche_inviate(const QList<RettificaDomanda>& rettifiche,
                                              QString& errore)
{
    QSqlDatabase db = connessione_.db();
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!prepara(q,
                     QStringLiteral("UPDATE rettifiche SET inviato = :quando WHERE chiave = "
                                    ":chiave"),
                     errore))
            return false;
        const QString adesso = data_db(QDateTime::currentDateTimeUtc());
        for (const RettificaDomanda& r : rettifiche) {
            q.bindValue(QStringLiteral(":quando"), adesso);
            q.bindValue(QStringLiteral(":chiave"), r.chiave_centrale);
            // Returning false makes in_transazione roll back the marks already written in this
            // call.
            if (!esegui(q, errore)) return false;
        }
        return true;
    });
}
