/*
 * Empties the queue of a local results file into the central database, in batches. The store is
 * opened first, then the outbox on the same file, then the central connection, and giro_inoltro is
 * repeated until a round moves nothing or the rounds run out. The exit code depends on a fresh
 * count of the queue at the end.
 */
#include "server/comandi/comando_forward.h"

#include "server/centrale/centrale.h"
#include "server/comandi/opzioni.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/uscita_centrale.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace {

QString risultati(qlonglong n)
{
    return n == 1 ? QStringLiteral("1 risultato") : QStringLiteral("%1 risultati").arg(n);
}

int forward(const QCommandLineParser& p)
{
    using namespace comando;
    // --central and --room are both required here: without them there is nothing to do.
    if (!p.isSet(opzione_centrale())) {
        err() << "quadrivo-server forward: servono --central CONNESSIONE e --room AULA (per "
                 "esempio --room lab3)\n";
        return Uso;
    }
    // A value here is the exit code to stop with; an empty optional means the options can be used.
    if (const auto fine = controlla_opzioni_centrale(p, QStringLiteral("forward"), true))
        return *fine;
    QString errore;
    const QString percorso = p.value(opzione_esiti());
    const QString nome_aula = p.value(opzione_aula()).trimmed();
    const QString conninfo = p.value(opzione_centrale());

    // Opening the store brings a file of an earlier version up to date, outbox included.
    ArchivioEsiti archivio;
    UscitaCentrale uscita(QStringLiteral("quadrivo-uscita-forward"));
    qlonglong in_coda = 0;
    // The order matters: the outbox can be opened and counted only after the store has updated the
    // file. The first failure skips the rest and leaves its text in errore.
    if (!archivio.apri(percorso, Sincronia::Completa, true, errore) ||
        !uscita.apri(percorso, errore) || !uscita.conta_in_attesa(in_coda, errore))
        return fallisce(errore);
    DatabaseCentrale db(QStringLiteral("quadrivo-centrale-forward"));
    // Opened after the count, so that the message can tell how many results are still waiting.
    if (!db.apri(conninfo, true, errore))
        return fallisce(QStringLiteral("database centrale: %1 (in coda in %2: %3)")
                            .arg(errore, percorso, risultati(in_coda)));

    constexpr int lotto = 200;
    qlonglong inviati = 0;
    qlonglong rettifiche = 0;
    // Declared outside the loop so that what one round leaves in it reaches the next.
    qint64 segno_scaricamenti = 0;
    // Bounded by the queue as it was: results a running server adds meanwhile go with it.
    for (qlonglong giri = in_coda / lotto + 2; giri > 0; --giri) {
        GiroInoltro giro;
        if (!giro_inoltro(db, uscita, nome_aula, lotto, segno_scaricamenti, giro, errore)) {
            // The count uses its own error string, because errore still holds the reason for the
            // interruption; -1 stands for unknown and is printed as "?".
            qlonglong restano = -1;
            QString e;
            uscita.conta_in_attesa(restano, e);
            return fallisce(QStringLiteral("inoltro interrotto dopo %1: %2 (in coda in %3: %4)")
                                .arg(risultati(inviati), errore, percorso,
                                     restano < 0 ? QStringLiteral("?") : risultati(restano)));
        }
        rettifiche += giro.rettifiche;
        // Both counts must be zero to stop: a round that sent only corrections may be followed by
        // another. With 450 results queued the limit is 450 / 200 + 2 = 4 rounds: 200, 200, 50 and
        // an empty one.
        if (giro.inviati == 0 && giro.rettifiche == 0) break;
        inviati += giro.inviati;
    }
    qlonglong restano = 0;
    if (!uscita.conta_in_attesa(restano, errore)) return fallisce(errore);
    out() << risultati(inviati) << " di " << percorso << " inviat" << (inviati == 1 ? "o" : "i")
          << " al database centrale (aula " << nome_aula << "); ancora in coda: " << restano
          << "\n";
    if (rettifiche > 0)
        out() << "Correzioni delle chiavi inviate al database centrale: " << rettifiche << "\n";
    // Results left in the queue give Problemi even when no round failed, for example when they
    // were added during the last one.
    return restano == 0 ? Ok : Problemi;
}

} // namespace

comando::Comando comando_forward()
{
    using namespace comando;
    Comando c;
    c.nome = QStringLiteral("forward");
    c.argomenti = QStringLiteral("--central CONNESSIONE --room AULA");
    c.descrizione = QStringLiteral("invia al database centrale i risultati in coda nel file, "
                                   "senza servire");
    c.opzioni = {opzione_esiti(), opzione_centrale(), opzione_aula()};
    c.posizionali = 0;
    c.esegui = forward;
    return c;
}
