#pragma once

#include "server/esiti/errore.h"
#include "server/esiti/record_esiti.h"
#include "server/esiti/rettifiche.h"
#include "server/esiti/sql_comune.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// The results store: one SQLite file holding the accepted results, the refused messages with
// the reason, and every download. Each write is one transaction; a write that returns true has
// been committed.

// Durability of a commit: Completa waits for the disk on every commit (results survive a power
// cut once acknowledged), Normale only survives a crash of the program.
enum class Sincronia { Completa, Normale };

class ArchivioEsiti
{
  public:
    ArchivioEsiti();
    ~ArchivioEsiti();
    ArchivioEsiti(const ArchivioEsiti&) = delete;
    ArchivioEsiti& operator=(const ArchivioEsiti&) = delete;

    // Opens (and creates, unless `solo_esistente`) the file and its tables.
    bool apri(const QString& percorso, Sincronia sincronia, bool solo_esistente, QString& errore);
    bool aperto() const { return aperto_; }

    // The writes say what kind of failure stopped them (a lock held by another program is
    // Bloccato: the caller tries again); the forms with a QString give the message only.
    bool registra_esiti(const QList<EsitoRegistrato>& esiti, Errore& errore);
    bool registra_scartati(const QList<Scartato>& scartati, Errore& errore);
    bool registra_scaricamenti(const QList<Scaricamento>& scaricamenti, Errore& errore);
    bool registra_non_conservati(const QHash<QString, qint64>& per_indirizzo, Errore& errore);
    bool registra_esiti(const QList<EsitoRegistrato>& esiti, QString& errore);
    bool registra_scartati(const QList<Scartato>& scartati, QString& errore);
    bool registra_scaricamenti(const QList<Scaricamento>& scaricamenti, QString& errore);
    // Stores an imported result unless a result with the same fingerprint is already there
    // (imported before, or delivered by network); `gia_presente` tells which.
    bool importa_esito(const EsitoRegistrato& esito, bool& gia_presente, QString& errore);

    bool leggi_esiti(QList<EsitoRegistrato>& esiti, QString& errore);
    // Sets the fingerprint and title of the questionnaire each result was served with, as
    // recorded beside it, on `esiti` as `leggi_esiti` read them (same order); left empty where
    // nothing was recorded.
    bool leggi_questionari_serviti(QList<EsitoRegistrato>& esiti, QString& errore);
    bool leggi_scartati(QList<Scartato>& scartati, QString& errore);
    // Addresses that received the questionnaire and sent no accepted result since.
    bool leggi_in_attesa(QList<InAttesa>& in_attesa, QString& errore);
    // Every download, one per connection, oldest first.
    bool leggi_scaricamenti(QList<Scaricamento>& scaricamenti, QString& errore);

    // For `serve`: the file passes SQLite's quick integrity check and takes a write; from now
    // on a lock held by another program makes a write fail at once (see `bloccato`) instead of
    // stalling the caller, and the file's identity is remembered for `verifica_file`.
    bool controlla_per_il_servizio(QString& errore);
    // True when `errore` comes from a write refused because another program holds the file.
    static bool bloccato(const Errore& errore) { return errore.bloccato(); }
    // Notices a results file deleted, or replaced by another file, under the open store: writes
    // everything stored to a new file at the path (a replacing file is moved aside) and reopens
    // it. `avviso` gets a line for the log when that happened.
    bool verifica_file(QString& avviso, QString& errore);
    // A consistent copy of the whole store in `destinazione`, which must not exist; safe while
    // the server writes.
    bool copia_in(const QString& destinazione, QString& errore);

    // Refused messages past the storage limits are only counted, per address.
    bool conta_scartati(QHash<QString, int>& per_indirizzo, QString& errore);
    bool registra_non_conservati(const QHash<QString, qint64>& per_indirizzo, QString& errore);
    bool leggi_non_conservati(QList<QPair<QString, qint64>>& per_indirizzo, QString& errore);
    // The teacher's corrections of typed names: (typed name, listed name), one per `chiave` (the
    // typed name as names are compared). A correction with an empty listed name is removed. Kept
    // in a table of their own, made on the first one.
    bool assegna_nome(const QString& chiave, const QString& digitato, const QString& studente,
                      QString& errore);
    bool leggi_nomi_assegnati(QList<QPair<QString, QString>>& assegnati, QString& errore);

    // The teacher's corrections of the keys, in one transaction, each with a new central key
    // when it has none; read back oldest first (`rettifiche_in_vigore` gives those in force).
    bool registra_rettifiche(const QList<RettificaDomanda>& rettifiche, QString& errore);
    bool leggi_rettifiche(QList<RettificaDomanda>& rettifiche, QString& errore);
    // The fingerprints of the questionnaires the stored results were served with, as the outbox
    // recorded them (results stored before it have none).
    bool leggi_impronte_questionari(QStringList& impronte, QString& errore);

    // Addresses that received the questionnaire at least once.
    bool leggi_chi_ha_scaricato(QSet<QString>& indirizzi, QString& errore);

    // What was stored after the rows marked in `segno`, appended to the lists; the mark moves
    // on. Nothing stored is ever changed or removed, so a reader that keeps the lists reads each
    // row once: the live page stays cheap with a full class.
    struct Segno
    {
        qint64 esiti = 0;
        qint64 scartati = 0;
        qint64 scaricamenti = 0;
    };
    bool leggi_aggiunte(Segno& segno, QList<EsitoRegistrato>& esiti, QList<Scartato>& scartati,
                        QList<Scaricamento>& scaricamenti, QString& errore);

  private:
    bool identifica_file();

    ConnessioneSql connessione_;
    bool aperto_ = false;
    QString percorso_;
    Sincronia sincronia_ = Sincronia::Completa;
    bool in_servizio_ = false;
    quint64 dispositivo_ = 0;
    quint64 inode_ = 0;
};
