#pragma once

#include "server/esiti.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The results store: one SQLite file holding the accepted results, the refused messages with
// the reason, and every download. Each write is one transaction; a write that returns true has
// been committed.

struct EsitoRegistrato
{
    QDateTime ricevuto;
    QString questionario; // file name of the questionnaire served
    QString nome;
    QString ip_messaggio;   // as the client reported it
    QString ip_connessione; // as the server saw it
    int esatte = 0;
    int totale = 0;
    QList<RispostaErrata> errate;
};

struct Scartato
{
    QDateTime ricevuto;
    QString ip_connessione;
    QString motivo;
    QByteArray contenuto; // the unscrambled message, its password field blotted out
};

struct Scaricamento
{
    QDateTime momento;
    QString indirizzo;
    bool kill = false; // answered with KILL instead of the questionnaire
    quint16 porta = 0; // the client's port: tells apart two connections from one address
};

struct InAttesa
{
    QString indirizzo;
    QDateTime ultimo_scaricamento;
};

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

    bool registra_esiti(const QList<EsitoRegistrato>& esiti, QString& errore);
    bool registra_scartati(const QList<Scartato>& scartati, QString& errore);
    bool registra_scaricamenti(const QList<Scaricamento>& scaricamenti, QString& errore);

    bool leggi_esiti(QList<EsitoRegistrato>& esiti, QString& errore);
    bool leggi_scartati(QList<Scartato>& scartati, QString& errore);
    // Addresses that received the questionnaire and sent no accepted result since.
    bool leggi_in_attesa(QList<InAttesa>& in_attesa, QString& errore);
    // Every download, one per connection, oldest first.
    bool leggi_scaricamenti(QList<Scaricamento>& scaricamenti, QString& errore);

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
    QString nome_connessione_;
    bool aperto_ = false;
};

// Comma-separated values for a spreadsheet: a header row, one row per result, CR LF line ends.
QString esiti_in_csv(const QList<EsitoRegistrato>& esiti);

// The `results` listing, for a terminal.
QString esiti_in_tabella(const QList<EsitoRegistrato>& esiti, const QList<Scartato>& scartati,
                         const QList<InAttesa>& in_attesa);
