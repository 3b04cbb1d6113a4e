/*
 * Turns a command's arguments into leave to go on or an exit code, with the messages in Italian.
 * analizza() parses them, answers --help and has errore_opzioni() word the parser's complaints;
 * controlla_opzioni_centrale() then checks the options that depend on each other. In both, an
 * empty optional means go on and a value is the code to return at once. Messages go through the
 * shared streams out() and err(), which are buffered, so a caller that is about to block must
 * flush them.
 */
#include "server/comandi/opzioni.h"

#include "core/impostazioni.h"
#include "server/centrale/centrale.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The parser reports unknown names without dashes; they are put back by length: "x" becomes "-x",
// "prot" becomes "--prot".
QString con_trattini(const QString& nome)
{
    return (nome.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + nome;
}

} // namespace

QString errore_opzioni(const QCommandLineParser& p)
{
    // Unknown options come first because the parser lists them by name, so no English text has to
    // be taken apart.
    const QStringList sconosciute = p.unknownOptionNames();
    if (!sconosciute.isEmpty()) {
        QStringList nomi;
        for (const QString& n : sconosciute)
            nomi.append(con_trattini(n));
        return (nomi.size() == 1 ? QStringLiteral("opzione sconosciuta: %1")
                                 : QStringLiteral("opzioni sconosciute: %1"))
                   .arg(nomi.join(QStringLiteral(", "))) +
               QStringLiteral(" (--help per l'elenco)");
    }
    // The other two complaints name the option as written, between quotes.
    const QString e = p.errorText();
    // For "Missing value after '--port'." the capture is --port, and the result is "manca il
    // valore dopo --port".
    static const QRegularExpression nome(QStringLiteral("'([^']*)'"));
    const QString opzione = nome.match(e).captured(1);
    if (e.startsWith(QLatin1String("Missing value")))
        return QStringLiteral("manca il valore dopo %1").arg(opzione);
    if (e.startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("%1 non vuole un valore").arg(opzione);
    // Whatever matches neither English beginning is returned unchanged, including a text that Qt's
    // own translator has already put into another language.
    return e;
}

namespace comando {

// A local static is built at the first call and lasts until the program ends, so every caller
// shares one buffer. The order of writing is kept within each stream, not between out() and err().
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}
QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

// Returns the code instead of exiting, so that callers can write `return fallisce(...)` and their
// local objects are still destroyed.
int fallisce(const QString& messaggio, Uscita codice)
{
    err() << "quadrivo-server: " << in_italiano(messaggio) << "\n";
    return codice;
}

QCommandLineOption opzione_esiti()
{
    return {QStringLiteral("results"), QStringLiteral("File SQLite dei risultati."),
            QStringLiteral("FILE"), QStringLiteral("results.sqlite")};
}
QCommandLineOption opzione_impostazioni()
{
    return {QStringLiteral("settings"), QStringLiteral("File delle impostazioni."),
            QStringLiteral("FILE"), nome_file_impostazioni};
}
// Without a default, a missing --media reads as an empty string.
QCommandLineOption opzione_media()
{
    return {QStringLiteral("media"),
            QStringLiteral("Cartella dei media originali (media-originali accanto al "
                           "questionario)."),
            QStringLiteral("CARTELLA")};
}

QCommandLineOption opzione_centrale()
{
    return {QStringLiteral("central"),
            QStringLiteral("Database centrale della scuola (stringa di connessione PostgreSQL, per "
                           "esempio \"host=db.scuola.lan dbname=quadrivo user=aula3\"; la "
                           "password va in PGPASSWORD o in ~/.pgpass, mai sulla riga di "
                           "comando)."),
            QStringLiteral("CONNESSIONE")};
}
QCommandLineOption opzione_aula()
{
    return {QStringLiteral("room"), QStringLiteral("Nome dell'aula nel database centrale."),
            QStringLiteral("AULA")};
}

std::optional<int> controlla_opzioni_centrale(const QCommandLineParser& p, const QString& comando,
                                              bool serve_aula)
{
    // Without --central, a room alone is a mistake and neither option is fine.
    if (!p.isSet(opzione_centrale())) {
        if (!p.isSet(opzione_aula())) return std::nullopt;
        err() << "quadrivo-server " << comando << ": --room vale solo con --central\n";
        return Uso;
    }
#ifdef Q_OS_WIN
    // The Windows build has no PostgreSQL client: say so before anything else is done.
    err() << "quadrivo-server " << comando
          << ": --central non è disponibile su Windows: questa versione non contiene il client "
             "di PostgreSQL, che serve per il database centrale della scuola (usa il server su "
             "Linux). Senza --central i risultati restano nel file indicato da --results\n";
    return Uso;
#endif
    QString errore;
    if (!controlla_connessione_centrale(p.value(opzione_centrale()), errore)) {
        err() << "quadrivo-server " << comando << ": " << errore << "\n";
        return Uso;
    }
    // The room is trimmed before the test, so `--room " "` counts as missing. Commands that pass
    // `serve_aula` false may leave it out.
    if (serve_aula && p.value(opzione_aula()).trimmed().isEmpty()) {
        err() << "quadrivo-server " << comando
              << ": con --central serve anche --room AULA (per esempio --room lab3)\n";
        return Uso;
    }
    return std::nullopt;
}

QString in_italiano(QString messaggio)
{
    // Longest first where one contains another. Qt's own words for sockets, then the C library's.
    static const char* const coppie[][2] = {
        {"unable to open database file Error opening database", "non riesco ad aprire il file"},
        {"No such file or directory", "il file o la cartella non esiste"},
        {"Permission denied", "permesso negato"},
        {"Is a directory", "è una cartella, non un file"},
        {"Not a directory", "una parte del percorso non è una cartella"},
        {"No space left on device", "il disco è pieno"},
        {"Disk quota exceeded", "lo spazio concesso sul disco è esaurito"},
        {"Read-only file system", "il disco si può solo leggere"},
        {"File name too long", "il nome del file è troppo lungo"},
        {"Too many open files", "troppi file aperti"},
        {"File exists", "il file esiste già"},
        {"Input/output error", "errore di lettura o scrittura sul disco"},
        {"Operation not permitted", "operazione non permessa"},
        {"The bound address is already in use", "l'indirizzo e la porta sono già in uso"},
        {"Address already in use", "l'indirizzo e la porta sono già in uso"},
        {"The address is protected", "la porta è riservata"},
        {"The address is not available", "l'indirizzo non è di questo computer"},
        {"Cannot assign requested address", "l'indirizzo non è di questo computer"},
        {"unable to open database file", "non riesco ad aprire il file"},
        {"database is locked", "il file è bloccato da un altro programma"},
        {"file is not a database", "non è un database SQLite"},
        // Qt's SQL driver adds what it was doing; the teacher needs the reason only.
        {" Unable to execute statement", ""},
        {" Unable to fetch row", ""},
        {" Unable to begin transaction", ""},
        {" Unable to commit transaction", ""},
        {"Unknown error", "errore sconosciuto"},
    };
    // Pairs are applied in table order, wherever they appear and whatever their capitals, so a
    // file name around them survives. Were the short "unable to open database file" tried before
    // the longer entry, " Error opening database" would be left behind. The entries replaced by
    // nothing start with a space, so that none is left over: "database is locked Unable to fetch
    // row" becomes "il file è bloccato da un altro programma".
    for (const auto& [inglese, italiano] : coppie)
        messaggio.replace(QLatin1String(inglese), QString::fromUtf8(italiano), Qt::CaseInsensitive);
    return messaggio;
}

std::optional<int> analizza(QCommandLineParser& p, const QStringList& argomenti,
                            const QString& aiuto, const QString& uso, int posizionali)
{
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    const QString prima =
        QStringLiteral("quadrivo-server ") + argomenti.value(0) + QStringLiteral(": ");
    const QString dopo = uso.isEmpty() ? QStringLiteral("\n") : QStringLiteral("\n\n") + uso;
    // Makes `-port` mean `--port` rather than the four short options p, o, r and t. It must be set
    // before parse().
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addHelpOption();
    // parse() reports failure by its result, where process() would end the program. It skips the
    // first element as the program's name, so the command's name is replaced: {serve, --kill,
    // quiz} is parsed as {quadrivo-server, --kill, quiz}.
    if (!p.parse(QStringList{QStringLiteral("quadrivo-server")} + argomenti.mid(1))) {
        err() << prima << errore_opzioni(p) << dopo;
        return Uso;
    }
    // Tested before the arguments are counted, so `serve --help` works without a questionnaire. An
    // unknown option beside --help is still reported as a mistake, since parsing fails first.
    if (p.isSet(QStringLiteral("help"))) {
        out() << aiuto;
        return Ok;
    }
    if (posizionali >= 0 && p.positionalArguments().size() != posizionali) {
        err() << prima << "numero di argomenti errato" << dopo;
        return Uso;
    }
    return std::nullopt;
}

} // namespace comando
