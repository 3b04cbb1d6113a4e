/*
 * Checks the command line of `backup`, leaves the copying to copia_coerente and reports how many
 * results were copied.
 */
#include "server/comandi/comando_backup.h"

#include "server/comandi/opzioni.h"
#include "server/docente/operazioni_esiti.h"

#include <QTextStream>

using namespace comando;

namespace {

int backup(const QCommandLineParser& p)
{
    // The entry leaves `posizionali` at -1, so the count is checked here, before at(0) is used.
    if (p.positionalArguments().size() != 1) {
        err() << "quadrivo-server backup: indica il file della copia, per esempio\n"
                 "  quadrivo-server backup copia-risultati.sqlite\n";
        return Uso;
    }
    const QString destinazione = p.positionalArguments().at(0);
    const QString esiti = p.value(opzione_esiti());
    QString errore, avviso;
    qsizetype copiati = 0;
    if (!copia_coerente(esiti, destinazione, copiati, avviso, errore)) return fallisce(errore);
    // A warning does not make the command fail: the copy was made and the exit code stays Ok. It
    // goes to the error stream, apart from the result line.
    if (!avviso.isEmpty()) err() << "quadrivo-server: avviso: " << in_italiano(avviso) << "\n";
    out() << "copia di " << esiti << " in " << destinazione << ": "
          << (copiati == 1 ? QStringLiteral("1 risultato")
                           : QStringLiteral("%1 risultati").arg(copiati))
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
