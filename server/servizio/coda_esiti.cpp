/*
 * Queues results, refused messages and download records in memory and writes each kind to the
 * results archive in batches. The entry points only append to a list and start a single-shot
 * timer, so the writing happens later from the event loop, or directly from `svuota` at the end.
 * One timer drives refused messages, their counts and results, in that order; the other drives
 * downloads. A batch that meets a locked file stays queued for another try, while other failures
 * are logged. `apri` has to come first, because the writers work on the archive it opens.
 */
#include "server/servizio/coda_esiti.h"

#include "core/protocollo.h"
#include "server/questionario/questionario.h"

#include <QThread>
#include <QTimer>

#include <utility>

namespace {

// The refused message as stored: the password field is never kept.
QByteArray da_conservare(const Testo& chiaro)
{
    // Cut first, then masked: at most 4096 positions are kept, and the leading
    // `larghezza_password` of them become asterisks. `qMin` covers a message shorter than the
    // password field.
    Testo c = chiaro.left(4096);
    for (qsizetype i = 0; i < qMin(c.size(), qsizetype(larghezza_password)); ++i)
        c[i] = '*';
    return c;
}

} // namespace

CodaEsiti::CodaEsiti(OpzioniCodaEsiti opzioni, std::function<void(const QString&)> annota,
                     Scritto scritto, QObject* parent)
    : QObject(parent), opzioni_(std::move(opzioni)), annota_(std::move(annota)),
      scritto_(std::move(scritto))
{
    timer_esiti_ = new QTimer(this);
    timer_esiti_->setSingleShot(true);
    timer_esiti_->setInterval(0);
    connect(timer_esiti_, &QTimer::timeout, this, &CodaEsiti::scrivi_esiti);
    timer_scaricamenti_ = new QTimer(this);
    timer_scaricamenti_->setSingleShot(true);
    timer_scaricamenti_->setInterval(opzioni_.intervallo_scaricamenti_ms);
    connect(timer_scaricamenti_, &QTimer::timeout, this, &CodaEsiti::scrivi_scaricamenti);
}

// The `||` chain stops at the first step that fails, leaving its reason in `errore`. The stored
// counts are loaded so that the caps carry over a restart: with 30 messages already kept for an
// address and a cap of 50, 20 more fit.
bool CodaEsiti::apri(QString& errore)
{
    if (!archivio_.aperto() &&
        (!archivio_.apri(opzioni_.percorso, opzioni_.sincronia, false, errore) ||
         !archivio_.controlla_per_il_servizio(errore) ||
         !archivio_.conta_scartati(scartati_salvati_, errore)))
        return false;
    scartati_salvati_in_tutto_ = 0;
    for (const int n : std::as_const(scartati_salvati_))
        scartati_salvati_in_tutto_ += n;
    return true;
}

// While a retry after a lock is pending the timer is already active, so a new result joins that
// retry instead of bringing it forward.
void CodaEsiti::esito(Biglietto biglietto, const EsitoRegistrato& esito)
{
    esiti_.append({biglietto, esito});
    // Results that complete in the same turn of the event loop share one commit.
    if (!timer_esiti_->isActive()) timer_esiti_->start();
}

void CodaEsiti::scartato(const QString& indirizzo, const QString& motivo, const Testo& chiaro,
                         bool sempre)
{
    // An address not seen before starts at 0. The counters rise when a message is queued, not when
    // it is written, so a burst within one turn cannot pass the caps. Messages kept through
    // `sempre` use up places too.
    int& salvati = scartati_salvati_[indirizzo];
    if (sempre || (salvati < opzioni_.scartati_per_indirizzo &&
                   scartati_salvati_in_tutto_ < opzioni_.scartati_in_tutto)) {
        ++salvati;
        ++scartati_salvati_in_tutto_;
        scartati_.append(
            {QDateTime::currentDateTimeUtc(), indirizzo, motivo, da_conservare(chiaro)});
    } else {
        ++non_conservati_[indirizzo];
    }
    if (!timer_esiti_->isActive()) timer_esiti_->start();
}

void CodaEsiti::scaricamento(const Scaricamento& s)
{
    scaricamenti_.append(s);
    // The running timer is not restarted, so a steady stream of downloads cannot keep postponing
    // the write.
    if (!timer_scaricamenti_->isActive()) timer_scaricamenti_->start();
}

void CodaEsiti::svuota()
{
    // The event loop does not run here, so the writer is called directly: 25 tries with 24 pauses
    // of 200 ms, about 4.8 seconds at most. Results that get through still reach `scritto_`, so
    // whatever it uses must still be alive.
    for (int tentativo = 0; tentativo < 25 && (!esiti_.isEmpty() || !scartati_.isEmpty() ||
                                               !non_conservati_.isEmpty());
         ++tentativo) {
        if (tentativo > 0) QThread::msleep(200);
        scrivi_esiti();
    }
    // A try that met the lock has started the retry timer again.
    timer_esiti_->stop();
    for (const InCoda& e : std::exchange(esiti_, {}))
        annota_(QStringLiteral("ERRORE: risultato NON salvato, file bloccato: %1 (%2, %3) %4/%5")
                    .arg(e.esito.nome, e.esito.ip_messaggio, e.esito.ip_connessione)
                    .arg(e.esito.esatte)
                    .arg(e.esito.totale));
    if (!scaricamenti_.isEmpty()) scrivi_scaricamenti();
}

bool CodaEsiti::file_al_suo_posto()
{
    QString avviso;
    QString errore;
    const bool ok = archivio_.verifica_file(avviso, errore);
    if (!avviso.isEmpty()) annota_(avviso);
    if (!ok) annota_(QStringLiteral("ERRORE: %1").arg(errore));
    return ok;
}

void CodaEsiti::scrivi_esiti()
{
    Errore errore;
    // Whatever happened to the file, it is put right before anything else is written.
    const bool file_buono = file_al_suo_posto();
    bool bloccato = false;
    if (file_buono && !scartati_.isEmpty()) {
        const QList<Scartato> scartati = std::exchange(scartati_, {});
        if (!archivio_.registra_scartati(scartati, errore)) {
            if (ArchivioEsiti::bloccato(errore)) {
                bloccato = true;
                // Put back in front, so the refused messages keep their order of arrival.
                scartati_ = scartati + scartati_;
            } else {
                annota_(QStringLiteral("ERRORE: %1: %2")
                            .arg(quanti(scartati.size(), "messaggio scartato non salvato",
                                        "messaggi scartati non salvati"),
                                 errore.messaggio));
            }
        }
    }
    if (file_buono && !bloccato && !non_conservati_.isEmpty()) {
        const QHash<QString, qint64> conteggi = std::exchange(non_conservati_, {});
        if (!archivio_.registra_non_conservati(conteggi, errore)) {
            if (ArchivioEsiti::bloccato(errore)) {
                bloccato = true;
                for (auto it = conteggi.begin(); it != conteggi.end(); ++it)
                    non_conservati_[it.key()] += it.value();
            } else {
                annota_(QStringLiteral("ERRORE: conteggio dei messaggi scartati non salvato: %1")
                            .arg(errore.messaggio));
            }
        }
    }
    // With no results queued, only a lock is a reason to go on: the refused messages or counts put
    // back above need the retry scheduled below.
    if (esiti_.isEmpty() && !bloccato) return;
    // Copied, not taken out: `esiti_` keeps its entries and their tickets until the outcome is
    // known, so returning on a lock loses nothing.
    QList<EsitoRegistrato> esiti;
    esiti.reserve(esiti_.size());
    for (const InCoda& e : std::as_const(esiti_))
        esiti.append(e.esito);
    bool salvati =
        file_buono && !bloccato && !esiti.isEmpty() && archivio_.registra_esiti(esiti, errore);
    if (!salvati && (bloccato || ArchivioEsiti::bloccato(errore))) {
        // Another program holds the file: nothing is acknowledged until it is committed, and
        // the event loop goes on serving downloads meanwhile.
        if (!avviso_blocco_dato_)
            annota_(QStringLiteral("il file dei risultati è bloccato da un altro programma: %1 "
                                   "risultati attendono di essere salvati, riprovo")
                        .arg(esiti_.size()));
        avviso_blocco_dato_ = true;
        // `start` with an argument also changes the timer's interval, which is why it is set back
        // to 0 once the lock is gone.
        timer_esiti_->start(opzioni_.riprova_ms);
        return;
    }
    if (avviso_blocco_dato_) {
        annota_(QStringLiteral("il file dei risultati non è più bloccato"));
        avviso_blocco_dato_ = false;
    }
    timer_esiti_->setInterval(0);
    if (esiti.isEmpty()) return;
    // A commit into a file that was just deleted or replaced would be lost: acknowledge only
    // what is in the file at the path.
    if (salvati && !file_al_suo_posto()) {
        salvati = false;
        errore.messaggio = QStringLiteral("il file dei risultati non è più al suo posto");
    }
    // Emptied before the callbacks run, so a result queued from inside one lands in the new list
    // and not in the one being walked. The batch was one write, so all its entries share the same
    // `salvati`.
    const QList<InCoda> coda = std::exchange(esiti_, {});
    for (const InCoda& e : coda) {
        const EsitoRegistrato& r = e.esito;
        const QString chi = QStringLiteral("%1 (%2, %3) %4/%5")
                                .arg(r.nome, r.ip_messaggio, r.ip_connessione)
                                .arg(r.esatte)
                                .arg(r.totale);
        // Without an acknowledgement the student sees that the delivery failed, and the teacher
        // has the result in the log.
        annota_(salvati ? QStringLiteral("risultato registrato: %1").arg(chi)
                        : QStringLiteral("ERRORE: risultato NON salvato (%1), nessuna conferma: %2")
                              .arg(errore.messaggio, chi));
        scritto_(e.biglietto, r, salvati);
    }
}

void CodaEsiti::scrivi_scaricamenti()
{
    Errore errore;
    // Returning here leaves the records queued for the next call.
    if (!archivio_.aperto() || scaricamenti_.isEmpty() || !file_al_suo_posto()) return;
    const QList<Scaricamento> scaricamenti = std::exchange(scaricamenti_, {});
    if (archivio_.registra_scaricamenti(scaricamenti, errore)) return;
    // Bounds the memory a long lock can take: 99,999 records go back in the queue, 100,000 are
    // dropped with one line in the log.
    if (ArchivioEsiti::bloccato(errore) && scaricamenti.size() + scaricamenti_.size() < 100000) {
        // Tried again later; the questionnaire itself has already gone.
        scaricamenti_ = scaricamenti + scaricamenti_;
        if (!timer_scaricamenti_->isActive()) timer_scaricamenti_->start();
        return;
    }
    annota_(QStringLiteral("ERRORE: %1: %2")
                .arg(quanti(scaricamenti.size(), "scaricamento non salvato",
                            "scaricamenti non salvati"),
                     errore.messaggio));
}
