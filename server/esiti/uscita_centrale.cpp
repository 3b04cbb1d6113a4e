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

QString nuova_chiave()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

bool migra_uscita_centrale(QSqlDatabase& db, QString& errore)
{
    // 32 random hex digits: the central database reads them as a uuid.
    return esegui(db,
                  QStringLiteral("CREATE TABLE IF NOT EXISTS uscita_centrale ("
                                 "esito INTEGER PRIMARY KEY REFERENCES esiti(id) ON DELETE "
                                 "CASCADE, chiave TEXT NOT NULL UNIQUE, impronta TEXT NOT NULL, "
                                 "titolo TEXT NOT NULL, inviato TEXT)"),
                  errore) &&
           esegui(db,
                  QStringLiteral("CREATE INDEX IF NOT EXISTS uscita_centrale_da_inviare ON "
                                 "uscita_centrale (esito) WHERE inviato IS NULL"),
                  errore) &&
           esegui(db,
                  QStringLiteral("INSERT OR IGNORE INTO uscita_centrale (esito, chiave, impronta, "
                                 "titolo) SELECT id, lower(hex(randomblob(16))), '', '' FROM "
                                 "esiti"),
                  errore);
}

DescrizioneQuestionario descrivi_questionario(const Questionario& q)
{
    DescrizioneQuestionario d;
    d.impronta =
        QString::fromLatin1(QCryptographicHash::hash(q.testo, QCryptographicHash::Sha256).toHex());
    // Header line 5 is free text: teachers write the title of the test there.
    const QList<QByteArray> righe = q.testo.split('\n');
    if (righe.size() > 4) d.titolo = da_cp1252(Testo(righe.at(4))).trimmed();
    return d;
}

bool prepara_uscita(QSqlQuery& q, QString& errore)
{
    return prepara(q,
                   QStringLiteral("INSERT INTO uscita_centrale (esito, chiave, impronta, titolo) "
                                  "VALUES (:esito, :chiave, :impronta, :titolo)"),
                   errore);
}

bool metti_in_uscita(QSqlQuery& q, qlonglong esito, const EsitoRegistrato& e, QString& errore)
{
    q.bindValue(QStringLiteral(":esito"), esito);
    q.bindValue(QStringLiteral(":chiave"), nuova_chiave());
    q.bindValue(QStringLiteral(":impronta"), testo(e.impronta_questionario));
    q.bindValue(QStringLiteral(":titolo"), testo(e.titolo_questionario));
    return esegui(q, errore);
}

UscitaCentrale::UscitaCentrale(QString nome_connessione)
    : nome_connessione_(std::move(nome_connessione))
{
}

UscitaCentrale::~UscitaCentrale()
{
    {
        QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
        if (db.isValid()) db.close();
    }
    if (QSqlDatabase::contains(nome_connessione_)) QSqlDatabase::removeDatabase(nome_connessione_);
}

bool UscitaCentrale::apri(const QString& percorso, QString& errore)
{
    if (!QFileInfo(percorso).isFile()) {
        errore = QStringLiteral("file dei risultati %1 non trovato").arg(percorso);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(nome_connessione_)
                          ? QSqlDatabase::database(nome_connessione_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome_connessione_);
    db.setDatabaseName(percorso);
    if (!db.open()) {
        errore = QStringLiteral("non riesco ad aprire %1: %2").arg(percorso, db.lastError().text());
        return false;
    }
    // The server writes results on its own connection; wait for its commits rather than fail.
    if (!esegui(db, QStringLiteral("PRAGMA busy_timeout=10000"), errore)) return false;
    QSqlQuery q(db);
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

bool UscitaCentrale::leggi_lotto(int quanti, QList<EsitoInUscita>& lotto, QString& errore)
{
    QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepara(q,
                 QStringLiteral("SELECT u.esito, u.chiave, u.impronta, u.titolo, e.ricevuto, "
                                "e.questionario, e.nome, e.ip_messaggio, e.ip_connessione, "
                                "e.esatte, e.totale FROM uscita_centrale AS u JOIN esiti AS e ON "
                                "e.id = u.esito WHERE u.inviato IS NULL ORDER BY u.esito LIMIT "
                                ":quanti"),
                 errore))
        return false;
    q.bindValue(QStringLiteral(":quanti"), quanti);
    if (!esegui(q, errore)) return false;
    while (q.next()) {
        EsitoInUscita u;
        u.id = q.value(0).toLongLong();
        u.chiave = q.value(1).toString();
        u.esito.impronta_questionario = q.value(2).toString();
        u.esito.titolo_questionario = q.value(3).toString();
        leggi_colonne_esito(q, 4, u.esito);
        lotto.append(u);
    }
    if (q.lastError().isValid()) {
        errore = q.lastError().text();
        return false;
    }
    q.finish();
    QSqlQuery errate(db);
    if (!prepara_errate(errate, errore)) return false;
    for (EsitoInUscita& u : lotto)
        if (!leggi_errate(errate, u.id, u.esito.errate, errore)) return false;
    return true;
}

bool UscitaCentrale::segna_inviati(const QList<EsitoInUscita>& lotto, QString& errore)
{
    QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        bool ok = q.prepare(
            QStringLiteral("UPDATE uscita_centrale SET inviato = :quando WHERE esito = :esito"));
        const QString adesso = data_db(QDateTime::currentDateTimeUtc());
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
    QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM uscita_centrale WHERE inviato IS NULL")) ||
        !q.next()) {
        errore = q.lastError().text();
        return false;
    }
    quanti = q.value(0).toLongLong();
    return true;
}
