#pragma once

#include "server/esiti/archivio_esiti.h"
#include "server/esiti/sql_comune.h"
#include "server/esiti/uscita_centrale.h"
#include "server/questionario/questionario.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// The school's central store: every classroom server forwards its results to one PostgreSQL
// database (Qt's QPSQL driver), and `results --central` reads them back. The classroom keeps
// working on its SQLite store whatever the central database does.

// A libpq connection string in keyword=value form, without a password: the password comes from
// PGPASSWORD or a password file (~/.pgpass, PGPASSFILE or passfile=), never from the command line.
bool controlla_connessione_centrale(const QString& conninfo, QString& errore);

// The version of the central tables this program makes (see `passi_schema_centrale` in
// centrale.cpp for what each version added).
int versione_schema_centrale();

// One connection to the central database, used on one thread.
class DatabaseCentrale
{
  public:
    explicit DatabaseCentrale(QString nome_connessione);
    ~DatabaseCentrale();
    DatabaseCentrale(const DatabaseCentrale&) = delete;
    DatabaseCentrale& operator=(const DatabaseCentrale&) = delete;

    // Connects; with `prepara_schema` creates or upgrades the tables, otherwise only checks
    // that they are there and not newer than this program.
    bool apri(const QString& conninfo, bool prepara_schema, QString& errore);
    bool aperto() const { return aperto_; }
    void chiudi();

    // One transaction for the whole batch; a result whose key is already there is skipped.
    // `nuovi` counts the results actually added.
    bool invia_lotto(const QString& aula, const QList<EsitoInUscita>& lotto, int& nuovi,
                     QString& errore);

    // The addresses of a classroom that downloaded the questionnaire; sent again, they change
    // nothing.
    bool invia_scaricamenti(const QString& aula, const QStringList& indirizzi, QString& errore);
    // No statement from now on runs longer than `ms` (a stop that waits for the queue).
    bool limita_attesa(int ms, QString& errore);

    // Every central result (of one classroom when `aula` is not empty), oldest first, with
    // every column the classroom's store has.
    bool leggi_esiti(const QString& aula, QList<EsitoRegistrato>& esiti, QString& errore);
    // For the check "never downloaded": the addresses that downloaded in the classrooms read
    // (of `aula` alone when not empty), and those of results forwarded before the central
    // database kept downloads, which cannot be checked.
    bool leggi_scaricati(const QString& aula, QSet<QString>& indirizzi, QString& errore);

    // The teachers' corrections of the keys, one transaction; a row whose key is there already
    // is skipped, and `nuove` counts those added.
    bool invia_rettifiche(const QString& aula, const QList<RettificaDomanda>& rettifiche,
                          int& nuove, QString& errore);
    // Every central correction (of one classroom when `aula` is not empty), oldest first, each
    // with its classroom.
    bool leggi_rettifiche(const QString& aula, QList<RettificaDomanda>& rettifiche,
                          QString& errore);

  private:
    bool prepara_schema(QString& errore);
    bool controlla_schema(QString& errore);

    ConnessioneSql connessione_;
    bool aperto_ = false;
};

// One round of forwarding: the downloads since `segno_scaricamenti` (which moves on), then
// the oldest batch of the outbox, committed centrally and marked sent. `inviati` is the size
// of the batch, 0 when the outbox is empty; on failure `dalla_centrale` tells whether the
// central side failed (its connection is worth making again).
struct GiroInoltro
{
    int inviati = 0;
    int nuovi = 0;
    int rettifiche = 0; // corrections of the keys sent in this round
    int rettifiche_nuove = 0;
    bool dalla_centrale = false;
};
bool giro_inoltro(DatabaseCentrale& centrale, UscitaCentrale& uscita, const QString& aula,
                  int lotto, qint64& segno_scaricamenti, GiroInoltro& giro, QString& errore);

struct ConfigurazioneInoltro
{
    QString conninfo;
    QString aula;
    QString percorso_esiti; // the classroom's SQLite store, already opened by the server
    int lotto = 200;        // results per central transaction
    // Retries after a fault wait this long at first, doubling up to the maximum.
    int attesa_minima_ms = 1000;
    int attesa_massima_ms = 60000;
    // A look at the outbox even when no result has arrived (e.g. queued by an earlier run).
    int controllo_ms = 10000;
    // One line per event, called on the thread that created the forwarder; standard error when
    // empty.
    std::function<void(const QString&)> registro;
};

class LavoratoreInoltro;

// Sends the outbox to the central database on a thread of its own, so that a slow or absent
// database never delays the classroom.
class InoltroCentrale : public QObject
{
    Q_OBJECT

  public:
    explicit InoltroCentrale(ConfigurazioneInoltro configurazione, QObject* parent = nullptr);
    ~InoltroCentrale() override;

    void avvia();
    // A result has been stored: look at the outbox now (unless waiting to retry).
    void sveglia();
    // For a normal stop: sends what is queued, waiting at most `attesa_ms`, and says in the
    // log how many results went and how many stay queued in the file. Not while the central
    // database is failing: the queue then stays for the next start. Returns the results still
    // queued (-1 when the file cannot say).
    qlonglong svuota(int attesa_ms);
    // Stops after the batch in flight, if any.
    void ferma();

  signals:
    void inviati(int quanti); // a batch has been committed centrally
    void annotazione(const QString& riga);
    void svuotato(int inviati); // the worker's part of `svuota` is over

  private:
    friend class LavoratoreInoltro;
    ConfigurazioneInoltro config_;
    QThread thread_;
    LavoratoreInoltro* lavoratore_ = nullptr;
};
