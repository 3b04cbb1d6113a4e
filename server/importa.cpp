/*
 * Registers, from the command line, results that were left in files instead of arriving over the
 * network. The options and settings are read first, then the questionnaire, whose delivery
 * password and questions become the expectations, then the store is opened; a failure in these
 * steps ends the run before a result file is touched. Each file then goes through a bounded read,
 * unscrambling in place, analysis, fingerprint and insertion. A refused file is reported and
 * counted while the others go on, and the refusals decide the final exit code.
 */
#include "server/importa.h"

#include "core/cp1252.h"
#include "core/impostazioni.h"
#include "scramble/cripto.h"
#include "server/archivio_esiti.h"
#include "server/esiti.h"
#include "server/file_questionario.h"
#include "server/server_quadrivo.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

const char* const uso_import =
    "Uso:\n"
    "  quadrivo-server import QUESTIONARIO FILE... [--results FILE] [--settings FILE]\n"
    "                         [--media CARTELLA]\n"
    "\n"
    "Registra i risultati rimasti nella cartella esiti-da-consegnare dei client, con gli\n"
    "stessi controlli di una consegna in rete; ogni risultato è registrato una volta sola.\n";

// Stand-in for the connection's address of an imported result.
const QString indirizzo_importato = QStringLiteral("importato");

} // namespace

// Takes the unscrambled text, not the bytes of the file, so the fingerprint depends on the
// result's content alone: the same text under another file name gives the same 64 hex digits.
QString impronta_esito(const Testo& chiaro)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(chiaro, QCryptographicHash::Sha256).toHex());
}

// Returns 2 for a bad command line or settings that cannot be read, 1 when the questionnaire has
// errors, the store does not open or at least one file was refused, and 0 otherwise, help
// included.
int importa(const QStringList& argomenti)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser p;
    // Lets -results work like --results instead of being read as a row of one-letter options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("QUESTIONARIO"), QStringLiteral("Il questionario."));
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("I file da importare."));
    const QCommandLineOption esiti_opz(QStringLiteral("results"),
                                       QStringLiteral("File SQLite dei risultati."),
                                       QStringLiteral("FILE"), QStringLiteral("results.sqlite"));
    const QCommandLineOption impostazioni_opz(QStringLiteral("settings"),
                                              QStringLiteral("File delle impostazioni."),
                                              QStringLiteral("FILE"), nome_file_impostazioni);
    const QCommandLineOption media_opz(QStringLiteral("media"),
                                       QStringLiteral("Cartella dei media originali."),
                                       QStringLiteral("CARTELLA"));
    p.addOptions({esiti_opz, impostazioni_opz, media_opz});
    // The parser skips the first element as the program name, so the word that chose the command
    // is replaced by one.
    if (!p.parse(QStringList{QStringLiteral("quadrivo-server")} + argomenti.mid(1))) {
        err << "quadrivo-server import: " << p.errorText() << "\n\n" << uso_import;
        return 2;
    }
    // Unlike process(), parse() does not act on --help; testing it before the positional arguments
    // lets --help alone succeed.
    if (p.isSet(QStringLiteral("help"))) {
        out << uso_import;
        return 0;
    }
    const QStringList posizionali = p.positionalArguments();
    if (posizionali.size() < 2) {
        err << "quadrivo-server import: servono il questionario e almeno un file\n\n"
            << uso_import;
        return 2;
    }

    Impostazioni imp;
    QString errore;
    if (!leggi_impostazioni(p.value(impostazioni_opz), imp, errore)) {
        err << "quadrivo-server: " << errore << "\n";
        return 2;
    }
    // The same questionnaire as served: its delivery password and questions judge the files.
    const FileQuestionario f =
        leggi_questionario(posizionali.at(0), p.value(media_opz), imp.codice_client);
    err << descrivi_problemi(f);
    if (f.questionario.ha_errori()) {
        err << "quadrivo-server: il questionario ha errori\n";
        return 1;
    }
    AttesiEsiti attesi;
    attesi.pwd_consegna = f.questionario.pwd_consegna;
    attesi.domande = f.questionario.domande;
    const int massimo_byte = ConfigurazioneServer{}.massimo_byte;

    ArchivioEsiti archivio;
    if (!archivio.apri(p.value(esiti_opz), Sincronia::Completa, false, errore)) {
        err << "quadrivo-server: " << errore << "\n";
        return 1;
    }

    int registrati = 0, presenti = 0, rifiutati = 0;
    for (const QString& percorso : posizionali.mid(1)) {
        const auto rifiuta = [&](const QString& motivo) {
            err << percorso << ": rifiutato: " << motivo << "\n";
            ++rifiutati;
        };
        QFile file(percorso);
        if (!QFileInfo(percorso).isFile() || !file.open(QIODevice::ReadOnly)) {
            rifiuta(QStringLiteral("impossibile leggere il file"));
            continue;
        }
        // As on the network: at most as many bytes as a connection may send, and more than the
        // ten of a download.
        Testo chiaro = file.read(massimo_byte + 1);
        // One byte beyond the limit was asked for: a file of exactly the limit passes, and a
        // larger one shows itself without being read whole.
        if (chiaro.size() > massimo_byte) {
            rifiuta(QStringLiteral("più di %1 byte").arg(massimo_byte));
            continue;
        }
        if (chiaro.size() <= 10) {
            rifiuta(QStringLiteral("troppo corto per un risultato"));
            continue;
        }
        // Works in place, so it must come before both the analysis and the fingerprint.
        cripto_testo(chiaro, imp.chiave_iniziale_testo);
        const AnalisiEsiti a = analizza_esiti(chiaro, attesi, true);
        if (a.stato != AnalisiEsiti::Stato::Completo) {
            rifiuta(a.motivo);
            continue;
        }
        EsitoRegistrato e;
        // The moment of the import; the file's own time is not consulted.
        e.ricevuto = QDateTime::currentDateTimeUtc();
        e.questionario = QFileInfo(f.percorso).fileName();
        e.nome = da_cp1252(a.esito.nome);
        e.ip_messaggio = da_cp1252(a.esito.ip_messaggio);
        e.ip_connessione = indirizzo_importato;
        e.esatte = a.esito.esatte;
        e.totale = a.esito.totale;
        e.errate = a.esito.errate;
        e.impronta = impronta_esito(chiaro);
        e.importato_da = QFileInfo(percorso).fileName();
        bool gia_presente = false;
        // A failure to store counts as a refusal, so the exit code tells the caller that something
        // still has to be imported.
        if (!archivio.importa_esito(e, gia_presente, errore)) {
            err << percorso << ": ERRORE, non registrato: " << errore << "\n";
            ++rifiutati;
            continue;
        }
        // A result already there is not a failure and leaves the exit code alone, so the same
        // files can be given again.
        if (gia_presente) {
            out << percorso << ": già registrato (" << e.nome << ")\n";
            ++presenti;
        } else {
            out << percorso << ": registrato: " << e.nome << " " << e.esatte << "/" << e.totale
                << "\n";
            ++registrati;
        }
    }
    out << registrati << " registrati, " << presenti << " già presenti, " << rifiutati
        << " rifiutati\n";
    return rifiutati > 0 ? 1 : 0;
}
