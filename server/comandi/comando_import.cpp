/*
 * Registers rescue files in the results store, one after the other. The tests they may belong to
 * come from a questionnaire given as first argument or, without one, from the identities kept
 * beside the results file. importa_messaggio judges each file against that list, and its outcome
 * feeds one of three counters. A file that fails does not stop the others, but it decides the exit
 * code.
 */
#include "server/comandi/comando_import.h"

#include "core/esiti.h"
#include "core/impostazioni.h"
#include "core/protocollo.h"
#include "scramble/cripto.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"
#include "server/docente/operazioni_esiti.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"
#include "server/esiti/uscita_centrale.h"
#include "server/questionario/file_questionario.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using namespace comando;

namespace {

// The case is ignored, so ROSSI.ESITO is a rescue file too and is not taken for a questionnaire.
bool file_di_esito(const QString& percorso)
{
    return percorso.endsWith(QStringLiteral(".esito"), Qt::CaseInsensitive);
}

QString plurale(qsizetype n, const char* uno, const char* molti)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? uno : molti));
}

} // namespace

// Kept out of the unnamed namespaces around it because the header declares it. The modification
// time is passed along for names that carry no time.
QDateTime momento_esito_locale(const QString& percorso)
{
    // The client names the file after the local time it wrote it: 20261216-101502_Rossi.esito.
    return momento_dal_nome(QFileInfo(percorso).fileName(), QFileInfo(percorso).lastModified());
}

namespace {

int importa(const QCommandLineParser& p)
{
    const QCommandLineOption esiti_opz = opzione_esiti();
    const QCommandLineOption impostazioni_opz = opzione_impostazioni();
    const QCommandLineOption media_opz = opzione_media();
    // A copy that can be changed: takeFirst below removes the questionnaire, so that the import
    // loop meets only the remaining arguments. "verifica.gift a.esito" leaves just a.esito, while
    // "a.esito" alone leaves banca empty.
    QStringList file = p.positionalArguments();
    // Rescue files end in .esito: anything else in first place is the questionnaire served.
    const QString banca =
        !file.isEmpty() && !file_di_esito(file.first()) ? file.takeFirst() : QString();
    // Also reached when only a questionnaire was given, since it has already been taken out of the
    // list.
    if (file.isEmpty()) {
        err() << "quadrivo-server import: nessun file da importare\n\n"
              << uso_breve(comando_import());
        return Uso;
    }

    Impostazioni imp;
    QString errore;
    // Unusable settings end with Uso, unlike the other failures here, which keep the default code
    // of fallisce.
    if (!leggi_impostazioni(p.value(impostazioni_opz), imp, errore)) return fallisce(errore, Uso);
    const QString percorso_esiti = p.value(esiti_opz);
    // The tests the files may belong to: the one named, or those `serve` kept beside the results.
    QList<IdentitaVerifica> verifiche;
    if (!banca.isEmpty()) {
        const FileQuestionario f =
            leggi_verifica(p, banca, p.value(media_opz), imp.codice_client, true);
        // Only the text judges the files: media missing here a week later do not matter.
        if (f.questionario.testo.isEmpty() || f.questionario.domande.isEmpty()) {
            err() << descrivi_problemi(f) << "quadrivo-server: il questionario ha errori\n";
            return Problemi;
        }
        // With a questionnaire on the command line this is the only candidate: the identities
        // beside the results are not read.
        verifiche.append(identita_di(f.questionario, QFileInfo(f.percorso).fileName()));
    } else {
        if (!leggi_verifiche(percorso_esiti, verifiche, errore)) return fallisce(errore);
        // An empty list is not a read error: nothing was remembered there, so the user is told to
        // name the questionnaire and gets Uso.
        if (verifiche.isEmpty()) {
            err() << "quadrivo-server import: accanto a " << percorso_esiti
                  << " non c'è il test servito (" << file_identita(percorso_esiti)
                  << "): indica il questionario servito, per esempio\n"
                     "  quadrivo-server import verifica.gift esiti/*.esito --results "
                  << percorso_esiti << "\n";
            return Uso;
        }
    }
    const int massimo_byte = massimo_byte_esiti;

    ArchivioEsiti archivio;
    // Opened once, before the loop, so a store that cannot be opened stops the command before any
    // rescue file is read.
    if (!archivio.apri(percorso_esiti, Sincronia::Completa, false, errore)) return fallisce(errore);

    int registrati = 0, presenti = 0, rifiutati = 0;
    for (const QString& percorso : std::as_const(file)) {
        // Only reports and counts; the caller still has to continue with the next file.
        const auto rifiuta = [&](const QString& motivo) {
            err() << percorso << ": rifiutato: " << motivo << "\n";
            ++rifiutati;
        };
        QFile f(percorso);
        if (!QFileInfo(percorso).isFile() || !f.open(QIODevice::ReadOnly)) {
            rifiuta(QStringLiteral("impossibile leggere il file"));
            continue;
        }
        // Reading one byte past the limit lets an oversized file be told from one exactly at the
        // limit, without loading all of a huge one.
        const EsitoImportazione r =
            importa_messaggio(archivio, verifiche, imp, f.read(massimo_byte + 1),
                              QFileInfo(percorso).fileName(), momento_esito_locale(percorso));
        const EsitoRegistrato& e = r.registrato;
        if (r.esito == EsitoImportazione::Esito::Rifiutato) {
            rifiuta(r.motivo);
            continue;
        }
        // A failure to store is worded differently from a rejection but shares its counter, so it
        // also makes the command return Problemi.
        if (r.esito == EsitoImportazione::Esito::Errore) {
            err() << percorso << ": ERRORE, non registrato: " << r.motivo << "\n";
            ++rifiutati;
            continue;
        }
        // Finding a result already stored is not a failure, so the same folder can be imported
        // again.
        if (r.esito == EsitoImportazione::Esito::GiaPresente) {
            out() << percorso << ": già registrato (" << e.nome << ")\n";
            ++presenti;
        } else {
            out() << percorso << ": registrato: " << e.nome << " " << e.esatte << "/" << e.totale
                  << "\n";
            ++registrati;
        }
    }
    out() << plurale(registrati, "registrato", "registrati") << ", "
          << plurale(presenti, "già presente", "già presenti") << ", "
          << plurale(rifiutati, "rifiutato", "rifiutati") << "\n";
    // 12 registered and 3 already present give Ok; a single rejected file among them gives
    // Problemi, though the 12 stay registered.
    return rifiutati > 0 ? Problemi : Ok;
}

} // namespace

// No fixed number of arguments is set here, because the questionnaire is optional and the files
// can be many; importa checks the list itself.
Comando comando_import()
{
    Comando c;
    c.nome = QStringLiteral("import");
    c.argomenti = QStringLiteral("[QUESTIONARIO] FILE.esito...");
    c.descrizione = QStringLiteral("registra i file rimasti in esiti-da-consegnare sui client");
    c.spiegazione =
        QStringLiteral("Ogni risultato passa gli stessi controlli di una consegna in rete ed è "
                       "registrato una volta sola. Senza QUESTIONARIO vale il test che serve ha "
                       "ricordato accanto al file dei risultati; con un file %1 le password non "
                       "date come opzioni vengono chieste.\n")
            .arg(formati_per_esteso());
    c.opzioni =
        QList<QCommandLineOption>{opzione_esiti(), opzione_impostazioni(), opzione_media()} +
        opzioni_banca();
    c.esegui = importa;
    return c;
}
