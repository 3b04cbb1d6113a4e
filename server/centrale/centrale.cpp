#include "server/centrale/centrale.h"

#include "core/cp1252.h"
#include "server/esiti/sql_comune.h"
#include "server/rete/registro.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace {

constexpr int versione_schema_centrale = 1;
// Serialises schema changes when several classrooms start at once.
constexpr qint64 blocco_schema = 0x51756164;

// Defaults that keep a dead, unreachable or stuck database from holding the forwarder (and the
// server's shutdown, which waits for it) for long; the teacher's own keywords come after them
// and win.
const char* const opzioni_predefinite = "connect_timeout=10 keepalives_idle=20 "
                                        "keepalives_interval=5 keepalives_count=3 "
                                        "tcp_user_timeout=30000 application_name=quadrivo-server "
                                        "options='-c client_min_messages=warning "
                                        "-c statement_timeout=30000'";

QString errore_di(const QSqlError& e)
{
    // libpq's messages end with a newline and may span lines: keep the log one line per event.
    return e.text().simplified();
}

// A null QString is bound as SQL NULL; the central columns hold an empty text instead.
QString testo(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

QString interi_pg(const QList<int>& numeri)
{
    QStringList parti;
    for (int n : numeri)
        parti.append(QString::number(n));
    return QLatin1Char('{') + parti.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

bool controlla_connessione_centrale(const QString& conninfo, QString& errore)
{
    const QString c = conninfo.trimmed();
    if (c.isEmpty()) {
        errore = QStringLiteral("--central vuole una stringa di connessione, per esempio "
                                "\"host=db.scuola.lan dbname=quadrivo user=aula3\"");
        return false;
    }
    if (c.startsWith(QStringLiteral("postgres://")) ||
        c.startsWith(QStringLiteral("postgresql://"))) {
        errore = QStringLiteral("--central: scrivi la connessione nella forma chiave=valore, per "
                                "esempio \"host=db.scuola.lan dbname=quadrivo user=aula3\"");
        return false;
    }
    // Qt's driver turns ';' into a blank, which would change the meaning of a value.
    if (c.contains(QLatin1Char(';'))) {
        errore = QStringLiteral("--central: il carattere ';' non è ammesso");
        return false;
    }
    static const QRegularExpression password(QStringLiteral("(^|\\s)(ssl)?password\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
    if (password.match(c).hasMatch()) {
        errore = QStringLiteral("--central: la password non va scritta sulla riga di comando "
                                "(la vedrebbe chiunque elenchi i processi): mettila nella "
                                "variabile PGPASSWORD o in un file ~/.pgpass");
        return false;
    }
    return true;
}

DatabaseCentrale::DatabaseCentrale(QString nome_connessione)
    : nome_connessione_(std::move(nome_connessione))
{
}

DatabaseCentrale::~DatabaseCentrale()
{
    chiudi();
    if (QSqlDatabase::contains(nome_connessione_)) QSqlDatabase::removeDatabase(nome_connessione_);
}

void DatabaseCentrale::chiudi()
{
    QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
    if (db.isValid()) db.close();
    aperto_ = false;
}

bool DatabaseCentrale::apri(const QString& conninfo, bool prepara, QString& errore)
{
    chiudi();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        errore = QStringLiteral("manca il driver PostgreSQL di Qt (pacchetto libqt6sql6-psql)");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(nome_connessione_)
                          ? QSqlDatabase::database(nome_connessione_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nome_connessione_);
    // The whole connection string goes to libpq as it is; host, database and user are not set
    // separately so that every keyword (sslmode, passfile, service...) keeps working.
    db.setConnectOptions(QLatin1String(opzioni_predefinite) + QLatin1Char(' ') +
                         conninfo.trimmed());
    if (!db.open()) {
        errore = errore_di(db.lastError());
        return false;
    }
    if (!(prepara ? prepara_schema(errore) : controlla_schema(errore))) {
        db.close();
        return false;
    }
    aperto_ = true;
    return true;
}

bool DatabaseCentrale::prepara_schema(QString& errore)
{
    QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
    return in_transazione(db, errore, [&] {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(blocco_schema)) ||
            !esegui(db,
                    QStringLiteral("CREATE TABLE IF NOT EXISTS quadrivo_versione (versione integer "
                                   "NOT NULL, aggiornato timestamptz NOT NULL DEFAULT now())"),
                    errore) ||
            !q.exec(
                QStringLiteral("SELECT coalesce(max(versione), 0), to_regclass('esiti') IS NULL "
                               "OR to_regclass('risposte_errate') IS NULL FROM "
                               "quadrivo_versione")) ||
            !q.next()) {
            if (errore.isEmpty()) errore = errore_di(q.lastError());
            return false;
        }
        const int trovata = q.value(0).toInt();
        const bool mancanti = q.value(1).toBool();
        q.finish();
        if (trovata > versione_schema_centrale) {
            errore = QStringLiteral("il database centrale è stato preparato da una versione più "
                                    "recente del server (schema %1)")
                         .arg(trovata);
            return false;
        }
        // Tables dropped by hand are made again, empty, rather than failing for ever.
        if (trovata < 1 || mancanti) {
            const QStringList passi = {
                QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS esiti (id bigserial PRIMARY KEY, chiave uuid NOT "
                    "NULL "
                    "UNIQUE, "
                    "aula text NOT NULL, impronta_questionario text NOT NULL, titolo_questionario "
                    "text NOT NULL, file_questionario text NOT NULL, nome text NOT NULL, "
                    "ip_messaggio text NOT NULL, ip_connessione text NOT NULL, esatte integer NOT "
                    "NULL, totale integer NOT NULL, ricevuto timestamptz NOT NULL, inoltrato "
                    "timestamptz NOT NULL DEFAULT now())"),
                QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS risposte_errate (esito bigint NOT NULL REFERENCES "
                    "esiti(id) ON DELETE CASCADE, ordine integer NOT NULL, domanda "
                    "integer NOT NULL, risposta integer NOT NULL, PRIMARY KEY (esito, "
                    "ordine))"),
                QStringLiteral("CREATE INDEX IF NOT EXISTS esiti_aula_questionario ON esiti (aula, "
                               "impronta_questionario)"),
                QStringLiteral("CREATE INDEX IF NOT EXISTS esiti_nome ON esiti (nome)"),
                QStringLiteral("CREATE INDEX IF NOT EXISTS risposte_errate_domanda ON "
                               "risposte_errate (domanda)"),
            };
            for (const QString& passo : passi)
                if (!esegui(db, passo, errore)) return false;
            if (trovata < 1 &&
                !esegui(db, QStringLiteral("INSERT INTO quadrivo_versione (versione) VALUES (1)"),
                        errore))
                return false;
        }
        return true;
    });
}

bool DatabaseCentrale::controlla_schema(QString& errore)
{
    QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('quadrivo_versione') IS NOT NULL")) ||
        !q.next()) {
        errore = errore_di(q.lastError());
        return false;
    }
    if (!q.value(0).toBool()) {
        errore = QStringLiteral("il database centrale non ha ancora le tabelle di Quadrivo: "
                                "nessun server vi ha ancora inoltrato risultati");
        return false;
    }
    if (!q.exec(QStringLiteral("SELECT coalesce(max(versione), 0) FROM quadrivo_versione")) ||
        !q.next()) {
        errore = errore_di(q.lastError());
        return false;
    }
    if (q.value(0).toInt() > versione_schema_centrale) {
        errore = QStringLiteral("il database centrale è stato preparato da una versione più "
                                "recente del server");
        return false;
    }
    return true;
}

bool DatabaseCentrale::invia_lotto(const QString& aula, const QList<EsitoInUscita>& lotto,
                                   int& nuovi, QString& errore)
{
    nuovi = 0;
    QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
    return in_transazione(db, errore, [&] {
        // One statement per result: the result and its wrong answers, or nothing at all when its
        // key is already there (a resend after a lost reply).
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral(
                "WITH nuovo AS (INSERT INTO esiti (chiave, aula, impronta_questionario, "
                "titolo_questionario, file_questionario, nome, ip_messaggio, ip_connessione, "
                "esatte, "
                "totale, ricevuto) VALUES (CAST(:chiave AS uuid), :aula, :impronta, :titolo, "
                ":file, "
                ":nome, :ip_messaggio, :ip_connessione, :esatte, :totale, CAST(:ricevuto AS "
                "timestamptz)) ON CONFLICT (chiave) DO NOTHING RETURNING id), errate AS (INSERT "
                "INTO "
                "risposte_errate (esito, ordine, domanda, risposta) SELECT nuovo.id, t.ordine, "
                "t.domanda, t.risposta FROM nuovo, unnest(CAST(:domande AS integer[]), "
                "CAST(:risposte "
                "AS integer[])) WITH ORDINALITY AS t(domanda, risposta, ordine)) SELECT count(*) "
                "FROM "
                "nuovo"))) {
            errore = errore_di(q.lastError());
            return false;
        }
        for (const EsitoInUscita& u : lotto) {
            const EsitoRegistrato& e = u.esito;
            QList<int> domande;
            QList<int> risposte;
            for (const RispostaErrata& r : e.errate) {
                domande.append(r.domanda);
                risposte.append(r.risposta);
            }
            q.bindValue(QStringLiteral(":chiave"), u.chiave);
            q.bindValue(QStringLiteral(":aula"), testo(aula));
            q.bindValue(QStringLiteral(":impronta"), testo(e.impronta_questionario));
            q.bindValue(QStringLiteral(":titolo"), testo(e.titolo_questionario));
            q.bindValue(QStringLiteral(":file"), testo(e.questionario));
            q.bindValue(QStringLiteral(":nome"), testo(e.nome));
            q.bindValue(QStringLiteral(":ip_messaggio"), testo(e.ip_messaggio));
            q.bindValue(QStringLiteral(":ip_connessione"), testo(e.ip_connessione));
            q.bindValue(QStringLiteral(":esatte"), e.esatte);
            q.bindValue(QStringLiteral(":totale"), e.totale);
            q.bindValue(QStringLiteral(":ricevuto"),
                        e.ricevuto.toUTC().toString(Qt::ISODateWithMs));
            q.bindValue(QStringLiteral(":domande"), interi_pg(domande));
            q.bindValue(QStringLiteral(":risposte"), interi_pg(risposte));
            if (!q.exec() || !q.next()) {
                errore = errore_di(q.lastError());
                return false;
            }
            nuovi += q.value(0).toInt();
        }
        q.finish();
        return true;
    });
}

bool DatabaseCentrale::leggi_esiti(const QString& aula, QList<EsitoRegistrato>& esiti,
                                   QString& errore)
{
    QSqlDatabase db = QSqlDatabase::database(nome_connessione_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT CAST(extract(epoch FROM e.ricevuto) * 1000 AS bigint), "
                           "e.file_questionario, "
                           "e.nome, e.ip_messaggio, e.ip_connessione, e.esatte, e.totale, e.aula, "
                           "e.impronta_questionario, e.titolo_questionario, coalesce((SELECT "
                           "string_agg(r.domanda || ':' || r.risposta, ' ' ORDER BY r.ordine) FROM "
                           "risposte_errate AS r WHERE r.esito = e.id), '') FROM esiti AS e") +
            (aula.isEmpty() ? QString() : QStringLiteral(" WHERE e.aula = :aula")) +
            QStringLiteral(" ORDER BY e.ricevuto, e.id"))) {
        errore = errore_di(q.lastError());
        return false;
    }
    if (!aula.isEmpty()) q.bindValue(QStringLiteral(":aula"), testo(aula));
    if (!esegui(q, errore)) return false;
    while (q.next()) {
        EsitoRegistrato e;
        e.ricevuto = QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong(), Qt::UTC);
        e.questionario = q.value(1).toString();
        e.nome = q.value(2).toString();
        e.ip_messaggio = q.value(3).toString();
        e.ip_connessione = q.value(4).toString();
        e.esatte = q.value(5).toInt();
        e.totale = q.value(6).toInt();
        e.aula = q.value(7).toString();
        e.impronta_questionario = q.value(8).toString();
        e.titolo_questionario = q.value(9).toString();
        const QStringList coppie =
            q.value(10).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& c : coppie) {
            const int due_punti = c.indexOf(QLatin1Char(':'));
            e.errate.append({c.left(due_punti).toInt(), c.mid(due_punti + 1).toInt()});
        }
        esiti.append(e);
    }
    if (q.lastError().isValid()) {
        errore = errore_di(q.lastError());
        return false;
    }
    return true;
}

// Lives on the forwarder's thread: every database call blocks only this thread.
class LavoratoreInoltro : public QObject
{
  public:
    LavoratoreInoltro(const ConfigurazioneInoltro& config, InoltroCentrale* padrone)
        : config_(config), padrone_(padrone),
          centrale_(QStringLiteral("quadrivo-centrale-%1").arg(quintptr(this), 0, 16)),
          uscita_(QStringLiteral("quadrivo-uscita-%1").arg(quintptr(this), 0, 16))
    {
    }

    void avvia()
    {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, this, [this] { giro(); });
        timer_->start(0);
    }

    void sveglia()
    {
        // While waiting to retry, a new result changes nothing: the wait goes on growing.
        if (timer_ && attesa_ms_ == 0) timer_->start(0);
    }

  private:
    void annota(const QString& riga) { emit padrone_->annotazione(riga); }

    void giro()
    {
        QString errore;
        if (!uscita_aperta_) {
            if (!uscita_.apri(config_.percorso_esiti, errore)) return guasto(errore);
            uscita_aperta_ = true;
        }
        if (!centrale_.aperto()) {
            if (!centrale_.apri(config_.conninfo, true, errore)) return guasto(errore);
            if (!collegato_una_volta_) {
                annota(QStringLiteral("database centrale collegato (%1, aula %2)")
                           .arg(config_.conninfo.trimmed(), config_.aula));
                collegato_una_volta_ = true;
            }
        }
        QList<EsitoInUscita> lotto;
        if (!uscita_.leggi_lotto(config_.lotto, lotto, errore)) return guasto(errore, false);
        if (lotto.isEmpty()) return riposo();
        int nuovi = 0;
        if (!centrale_.invia_lotto(config_.aula, lotto, nuovi, errore)) return guasto(errore);
        // Committed centrally: if marking fails now, the resend is skipped there by its key.
        if (!uscita_.segna_inviati(lotto, errore)) return guasto(errore, false);
        inviati_dal_guasto_ += lotto.size();
        if (!guasto_.isEmpty()) {
            ripreso();
        }
        attesa_ms_ = 0;
        emit padrone_->inviati(int(lotto.size()));
        timer_->start(0); // the next batch, after whatever events are waiting
    }

    void ripreso()
    {
        annota(QStringLiteral("inoltro al database centrale ripreso dopo %1 s: %2 risultati "
                              "inviati")
                   .arg(inizio_guasto_.secsTo(QDateTime::currentDateTimeUtc()))
                   .arg(inviati_dal_guasto_));
        guasto_.clear();
    }

    void riposo()
    {
        attesa_ms_ = 0;
        if (!guasto_.isEmpty()) {
            ripreso();
        }
        timer_->start(config_.controllo_ms);
    }

    void guasto(const QString& errore, bool da_centrale = true)
    {
        if (da_centrale) centrale_.chiudi(); // reconnect from scratch next time
        attesa_ms_ = attesa_ms_ == 0 ? config_.attesa_minima_ms
                                     : qMin(attesa_ms_ * 2, config_.attesa_massima_ms);
        // Said once per outage. Should the cause have changed by the time the retries wait
        // their longest, the new cause is said once more.
        if (guasto_.isEmpty()) {
            annota(QStringLiteral("inoltro al database centrale sospeso: %1 (i risultati "
                                  "restano in coda in %2 e vengono riprovati)")
                       .arg(errore, config_.percorso_esiti));
            guasto_ = errore;
            ricordato_ = false;
            inviati_dal_guasto_ = 0;
            inizio_guasto_ = QDateTime::currentDateTimeUtc();
        } else if (!ricordato_ && attesa_ms_ == config_.attesa_massima_ms && errore != guasto_) {
            annota(QStringLiteral("inoltro al database centrale ancora sospeso: %1").arg(errore));
            ricordato_ = true;
        }
        timer_->start(attesa_ms_);
    }

    ConfigurazioneInoltro config_;
    InoltroCentrale* padrone_;
    DatabaseCentrale centrale_;
    UscitaCentrale uscita_;
    QTimer* timer_ = nullptr;
    bool uscita_aperta_ = false;
    bool collegato_una_volta_ = false;
    int attesa_ms_ = 0; // 0: no fault pending
    QString guasto_;    // the first fault of the outage, empty when forwarding works
    bool ricordato_ = false;
    QDateTime inizio_guasto_;
    qlonglong inviati_dal_guasto_ = 0;
};

InoltroCentrale::InoltroCentrale(ConfigurazioneInoltro configurazione, QObject* parent)
    : QObject(parent), config_(std::move(configurazione))
{
    thread_.setObjectName(QStringLiteral("inoltro-centrale"));
    connect(
        this, &InoltroCentrale::annotazione, this,
        [registro = Registro(config_.registro)](const QString& riga) { registro.scrivi(riga); });
}

InoltroCentrale::~InoltroCentrale()
{
    ferma();
}

void InoltroCentrale::avvia()
{
    if (lavoratore_) return;
    lavoratore_ = new LavoratoreInoltro(config_, this);
    lavoratore_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, lavoratore_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(lavoratore_, [l = lavoratore_] { l->avvia(); });
}

void InoltroCentrale::sveglia()
{
    if (lavoratore_) QMetaObject::invokeMethod(lavoratore_, [l = lavoratore_] { l->sveglia(); });
}

void InoltroCentrale::ferma()
{
    if (!lavoratore_) return;
    thread_.quit();
    thread_.wait();
    lavoratore_ = nullptr;
}
