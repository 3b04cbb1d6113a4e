#pragma once

#include "core/testo.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/record_esiti.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

struct OpzioniCodaEsiti
{
    QString percorso;
    Sincronia sincronia = Sincronia::Completa;
    // Refused messages kept whole, per address and in all; past them only a count is kept.
    int scartati_per_indirizzo = 50;
    int scartati_in_tutto = 2000;
    // A results file that another program keeps locked is tried again this often.
    int riprova_ms = 200;
    // Download records are written together, this often.
    int intervallo_scaricamenti_ms = 250;
};

// What the service writes to the results file, queued and written in one transaction each:
// the results that complete in the same turn of the event loop (the group commit), the refused
// messages, the downloads every few hundred ms. While another program locks the file nothing is
// acknowledged and the writes are tried again; a result is acknowledged only once it is in the
// file at its path.
class CodaEsiti : public QObject
{
    Q_OBJECT

  public:
    // Names a result's connection for whoever acknowledges it; the queue only gives it back.
    using Biglietto = quint64;
    // A queued result's fate, in the order they came, after its line in the log.
    using Scritto = std::function<void(Biglietto, const EsitoRegistrato&, bool salvato)>;

    CodaEsiti(OpzioniCodaEsiti opzioni, std::function<void(const QString&)> annota, Scritto scritto,
              QObject* parent = nullptr);

    // Opens the file for the service and counts the refused messages it keeps.
    bool apri(QString& errore);

    void esito(Biglietto biglietto, const EsitoRegistrato& esito);
    // Kept whole within the caps (always with `sempre`), else only counted.
    void scartato(const QString& indirizzo, const QString& motivo, const Testo& chiaro,
                  bool sempre);
    void scaricamento(const Scaricamento& s);

    // At the end: a lock held by another program gets a few more seconds; what still cannot be
    // written is in the log, line by line.
    void svuota();

  private:
    void scrivi_esiti();
    void scrivi_scaricamenti();
    // Checks that the results file is still the one opened; rewrites it when it is not.
    bool file_al_suo_posto();

    struct InCoda
    {
        Biglietto biglietto = 0;
        EsitoRegistrato esito;
    };

    OpzioniCodaEsiti opzioni_;
    std::function<void(const QString&)> annota_;
    Scritto scritto_;
    ArchivioEsiti archivio_;
    QList<InCoda> esiti_;
    QList<Scartato> scartati_;
    QList<Scaricamento> scaricamenti_;
    QHash<QString, qint64> non_conservati_;
    QHash<QString, int> scartati_salvati_; // refused messages kept whole, by address
    int scartati_salvati_in_tutto_ = 0;
    bool avviso_blocco_dato_ = false;
    QTimer* timer_esiti_ = nullptr;
    QTimer* timer_scaricamenti_ = nullptr;
};
