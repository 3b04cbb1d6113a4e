#pragma once

#include "core/messaggio_stato.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The PCs of the class as their statuses tell, in memory only: what the page shows while the
// test runs. A status can change what is shown for its name, never a stored result.
struct PcVisto
{
    QString nome;      // as typed, decoded
    QString chiave;    // the name's key, to match the class list and the results
    QString indirizzo; // of the connection
    MessaggioStato stato;
    qint64 visto_ms = 0;        // on the table's clock
    bool fine_ordinata = false; // this PC was told to end its test
    // Time added to this PC's limit: the total, by whom (the class list or the page's user) and
    // when it last grew. The PC reports what it applied in its status.
    int extra_s = 0;
    QString extra_chi;
    QDateTime extra_quando;
    // This PC alone was told to end: by whom and when.
    QString fine_chi;
    QDateTime fine_quando;
    // What the page shows of it that changes only with a status, as a JSON object without its
    // closing brace: the page's data request with thousands of PCs only joins these.
    QByteArray json;
    // How the page names this PC in its orders: its address and name.
    QString id() const { return indirizzo + QLatin1Char('\n') + nome; }
};

struct OpzioniTabellaPc
{
    // A PC not heard from for this long is forgotten.
    qint64 scadenza_ms = 30 * 60 * 1000;
    // Past this many PCs a new one is not taken in until old ones expire.
    int massimo_pc = 20000;
    // Statuses a PC may send at once, and how often it earns a new one.
    int raffica = 6;
    qint64 ricarica_ms = 1000;
    // The time a PC gets beyond the test's limit as soon as its first status comes, by the key
    // of its student's name (the class list's allowances); 0 for none.
    std::function<int(const QString& chiave_nome)> extra_iniziale;
};

// What the server tells a PC with the reply to its status.
struct OrdinePc
{
    bool fine = false;
    int extra_s = 0;
};

class TabellaPc
{
  public:
    explicit TabellaPc(OpzioniTabellaPc opzioni = {}) : opzioni_(opzioni) {}

    enum class Esito { Registrato, TroppoFrequente, TabellaPiena };
    // Takes a status received at `ora_ms`; `risposta` tells the client what to do.
    Esito aggiorna(const MessaggioStato& s, const QString& indirizzo, qint64 ora_ms,
                   OrdinePc& ordine);
    // Forgets the PCs not heard from in time.
    void scadi(qint64 ora_ms);

    // Every client whose test still runs is told to end it at its next status, from now on.
    void ordina_fine(const QString& chi, const QDateTime& quando);
    bool fine_ordinata() const { return quando_fine_.isValid(); }
    const QString& chi_ha_finito() const { return chi_fine_; }
    const QDateTime& quando_fine() const { return quando_fine_; }

    // One PC, named as the page names it (PcVisto::id): its limit grows by `secondi` more, or its
    // test ends, at its next status. False when no such PC is known (or the test already ended
    // for it). `chi` and `quando` are shown on its row.
    bool aggiungi_tempo(const QString& id, int secondi, const QString& chi,
                        const QDateTime& quando);
    bool termina_uno(const QString& id, const QString& chi, const QDateTime& quando);
    // The PC of that name at that address, as the table has it.
    std::optional<PcVisto> trova(const QString& nome, const QString& indirizzo) const;

    // The departures this PC reported last, for its result: only a status from the address that
    // delivers counts.
    struct Uscite
    {
        int volte = 0;
        int secondi = 0;
        // The questions it confirmed after the time ran out; nullopt when it did not say.
        std::optional<QList<int>> dopo_tempo;
    };
    std::optional<Uscite> uscite(const QString& nome, const QString& indirizzo) const;

    QList<PcVisto> elenco() const;
    // Every PC as the page's JSON array, in no particular order, at `ora_ms`.
    QByteArray json(qint64 ora_ms) const;
    int quanti() const { return int(pc_.size()); }
    // Grows with every change, so a view built earlier can tell it is stale.
    quint64 versione() const { return versione_; }

  private:
    struct Voce
    {
        PcVisto pc;
        double gettoni = 0;
        qint64 ricarica_da = 0;
    };
    static QString chiave(const QString& nome, const QString& indirizzo);

    OpzioniTabellaPc opzioni_;
    QHash<QString, Voce> pc_;
    QString chi_fine_;
    QDateTime quando_fine_;
    quint64 versione_ = 0;
};

// The page's words for a PC: "in corso", "non risponde", "consegnato"... `silenzio_ms` is how long
// since its last status.
QString stato_visibile(const PcVisto& pc, qint64 silenzio_ms);
// "1 uscita" / "3 uscite", with the time away ("3 uscite, 2:05"); empty with none.
QString testo_uscite(int volte, int secondi);
// "12:34" for seconds left.
QString testo_tempo(int secondi);
