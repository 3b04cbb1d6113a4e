#include "server/comandi/comando_backup.h"

#include "server/comandi/opzioni.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"

#include <QTextStream>

using namespace comando;

namespace {

int backup(const QCommandLineParser& p)
{
    if (p.positionalArguments().size() != 1) {
        err() << "quadrivo-server backup: indica il file della copia, per esempio\n"
                 "  quadrivo-server backup copia-risultati.sqlite\n";
        return Uso;
    }
    const QString destinazione = p.positionalArguments().at(0);
    const QString esiti = p.value(opzione_esiti());
    ArchivioEsiti archivio;
    QString errore;
    QList<EsitoRegistrato> copiati;
    if (!archivio.apri(esiti, Sincronia::Completa, true, errore) ||
        !archivio.copia_in(destinazione, errore))
        return fallisce(errore);
    // The copy is read back: what is reported is what the copy holds.
    ArchivioEsiti copia;
    if (!copia.apri(destinazione, Sincronia::Completa, true, errore) ||
        !copia.leggi_esiti(copiati, errore)) {
        err() << "quadrivo-server: la copia " << destinazione
              << " non si legge: " << in_italiano(errore) << "\n";
        return Problemi;
    }
    // The test kept for import travels with its results, still for the owner alone.
    QList<IdentitaVerifica> verifiche;
    if (leggi_verifiche(esiti, verifiche, errore)) {
        for (const IdentitaVerifica& v : std::as_const(verifiche))
            if (!ricorda_verifica(destinazione, v, errore))
                err() << "quadrivo-server: avviso: " << in_italiano(errore) << "\n";
    }
    out() << "copia di " << esiti << " in " << destinazione << ": "
          << (copiati.size() == 1 ? QStringLiteral("1 risultato")
                                  : QStringLiteral("%1 risultati").arg(copiati.size()))
          << "\n";
    return Ok;
}

} // namespace

Comando comando_backup()
{
    Comando c;
    c.nome = QStringLiteral("backup");
    c.argomenti = QStringLiteral("COPIA");
    c.descrizione = QStringLiteral("copia coerente dei risultati, anche con il server in funzione");
    c.opzioni = {opzione_esiti()};
    c.esegui = backup;
    return c;
}
