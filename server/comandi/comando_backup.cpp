#include "server/comandi/comando_backup.h"

#include "server/comandi/opzioni.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"

#include <QCommandLineParser>
#include <QTextStream>

int comando_backup(const QStringList& argomenti)
{
    using namespace comando;
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("DEST"), QStringLiteral("Il file della copia (nuovo)."));
    const QCommandLineOption esiti = opzione_esiti();
    p.addOption(esiti);
    const QString aiuto = QStringLiteral(
        "Uso: quadrivo-server backup DEST [--results FILE]\n"
        "Copia coerente del file dei risultati, anche mentre il server è in funzione.\n");
    if (const auto fine = analizza(p, argomenti, aiuto, QString())) return *fine;
    if (p.positionalArguments().size() != 1) {
        err() << "quadrivo-server backup: indica il file della copia, per esempio\n"
                 "  quadrivo-server backup copia-risultati.sqlite\n";
        return Uso;
    }
    const QString destinazione = p.positionalArguments().at(0);
    ArchivioEsiti archivio;
    QString errore;
    QList<EsitoRegistrato> copiati;
    if (!archivio.apri(p.value(esiti), Sincronia::Completa, true, errore) ||
        !archivio.copia_in(destinazione, errore))
        return fallisce(errore);
    // The copy is read back: what is reported is what the copy holds.
    ArchivioEsiti copia;
    if (!copia.apri(destinazione, Sincronia::Completa, true, errore) ||
        !copia.leggi_esiti(copiati, errore)) {
        err() << "quadrivo-server: la copia " << destinazione << " non si legge: " << errore
              << "\n";
        return Problemi;
    }
    // The test kept for import travels with its results, still for the owner alone.
    QList<IdentitaVerifica> verifiche;
    if (leggi_verifiche(p.value(esiti), verifiche, errore)) {
        for (const IdentitaVerifica& v : std::as_const(verifiche))
            if (!ricorda_verifica(destinazione, v, errore))
                err() << "quadrivo-server: avviso: " << errore << "\n";
    }
    out() << "copia di " << p.value(esiti) << " in " << destinazione << ": "
          << (copiati.size() == 1 ? QStringLiteral("1 risultato")
                                  : QStringLiteral("%1 risultati").arg(copiati.size()))
          << "\n";
    return Ok;
}
