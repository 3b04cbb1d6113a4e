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

} // namespace

int comando_forward(const QStringList& argomenti)
{
    using namespace comando;
    QCommandLineParser p;
    const QCommandLineOption esiti = opzione_esiti();
    const QCommandLineOption centrale(
        QStringLiteral("central"),
        QStringLiteral("Database centrale della scuola (stringa di connessione PostgreSQL)."),
        QStringLiteral("CONNESSIONE"));
    const QCommandLineOption aula(QStringLiteral("room"),
                                  QStringLiteral("Nome dell'aula nel database centrale."),
                                  QStringLiteral("AULA"));
    p.addOptions({esiti, centrale, aula});
    const QString aiuto = QStringLiteral(
        "Uso: quadrivo-server forward [--results FILE] --central CONNESSIONE --room AULA\n"
        "Invia al database centrale della scuola i risultati rimasti in coda nel file, senza\n"
        "servire il questionario.\n");
    if (const auto fine = analizza(p, argomenti, aiuto, aiuto, 0)) return *fine;
#ifdef Q_OS_WIN
    err() << "quadrivo-server forward: non è disponibile su Windows: questa versione non contiene "
             "il client di PostgreSQL (usa il server su Linux)\n";
    return Uso;
#endif
    if (!p.isSet(centrale) || p.value(aula).trimmed().isEmpty()) {
        err() << "quadrivo-server forward: servono --central CONNESSIONE e --room AULA (per "
                 "esempio --room lab3)\n";
        return Uso;
    }
    QString errore;
    if (!controlla_connessione_centrale(p.value(centrale), errore)) {
        err() << "quadrivo-server forward: " << errore << "\n";
        return Uso;
    }
    const QString percorso = p.value(esiti);
    const QString nome_aula = p.value(aula).trimmed();

    // Opening the store brings a file of an earlier version up to date, outbox included.
    ArchivioEsiti archivio;
    UscitaCentrale uscita(QStringLiteral("quadrivo-uscita-forward"));
    qlonglong in_coda = 0;
    if (!archivio.apri(percorso, Sincronia::Completa, true, errore) ||
        !uscita.apri(percorso, errore) || !uscita.conta_in_attesa(in_coda, errore))
        return fallisce(errore);
    DatabaseCentrale db(QStringLiteral("quadrivo-centrale-forward"));
    if (!db.apri(p.value(centrale), true, errore))
        return fallisce(QStringLiteral("database centrale: %1 (in coda in %2: %3)")
                            .arg(errore, percorso, risultati(in_coda)));

    constexpr int lotto = 200;
    qlonglong inviati = 0;
    qint64 segno_scaricamenti = 0;
    // Bounded by the queue as it was: results a running server adds meanwhile go with it.
    for (qlonglong giri = in_coda / lotto + 2; giri > 0; --giri) {
        GiroInoltro giro;
        if (!giro_inoltro(db, uscita, nome_aula, lotto, segno_scaricamenti, giro, errore)) {
            qlonglong restano = -1;
            QString e;
            uscita.conta_in_attesa(restano, e);
            return fallisce(QStringLiteral("inoltro interrotto dopo %1: %2 (in coda in %3: %4)")
                                .arg(risultati(inviati), errore, percorso,
                                     restano < 0 ? QStringLiteral("?") : risultati(restano)));
        }
        if (giro.inviati == 0) break;
        inviati += giro.inviati;
    }
    qlonglong restano = 0;
    if (!uscita.conta_in_attesa(restano, errore)) return fallisce(errore);
    out() << risultati(inviati) << " di " << percorso << " inviat" << (inviati == 1 ? "o" : "i")
          << " al database centrale (aula " << nome_aula << "); ancora in coda: " << restano
          << "\n";
    return restano == 0 ? Ok : Problemi;
}
