/*
 * Turns a command line into one of the server's commands and returns its exit code. The first word
 * picks a function; that function fills a parser, passes it to `analizza`, and goes on only if no
 * exit code comes back. Settings are loaded before a questionnaire is read, because reading it
 * needs the client code they hold. What the user asked for goes to standard output, while problems
 * and progress go to standard error. Both streams are buffered and shared by the whole file, so
 * they are flushed at the end and before the server starts waiting for events.
 */
#include "server/comandi.h"

#include "core/impostazioni.h"
#include "server/archivio_esiti.h"
#include "server/conversione/comandi_conversione.h"
#include "server/file_questionario.h"
#include "server/pacchetto_media.h"
#include "server/server_quadrivo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTextStream>

#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// `Problemi` means the command line was accepted but the questionnaire, the media, the port or the
// results store failed. `Uso` covers mistakes in the command line and also settings that cannot be
// read. The values go out as the process's exit code, so scripts can depend on them.
enum Uscita { Ok = 0, Problemi = 1, Uso = 2 };

// A function-local static gives every caller the same buffer, so pieces written by different
// functions stay in order. Nothing is sure to appear before a flush.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}
// Has a buffer of its own, so its text and that of `out()` can reach a terminal in a different
// order from the one they were written in.
QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

// Printed whole for every command, both as help and after a mistake. The parser does not generate
// it, so a new option has to be written here as well.
const char* const uso =
    "Uso:\n"
    "  quadrivo-server serve QUESTIONARIO [--port N] [--bind INDIRIZZO] [--results FILE]\n"
    "                        [--kill] [--settings FILE] [--media CARTELLA] [--sync full|normal]\n"
    "  quadrivo-server check QUESTIONARIO [--settings FILE] [--media CARTELLA]\n"
    "  quadrivo-server pack-media CARTELLA_ORIGINALI CARTELLA_MEDIA [--settings FILE]\n"
    "                        [--questionnaire QUESTIONARIO]\n"
    "  quadrivo-server results [--results FILE] [--csv]\n"
    "  quadrivo-server convert BANCA -o QUESTIONARIO [--format gift|aiken|csv] [...]\n"
    "  quadrivo-server export QUESTIONARIO --gift|--csv [-o FILE]\n"
    "\n"
    "serve       serve il questionario ai client e raccoglie i risultati\n"
    "check       controlla il questionario e segnala i problemi con il numero di riga\n"
    "pack-media  prepara la cartella media dei client e gli script delmedia.sh/.bat\n"
    "results     elenca i risultati ricevuti (--csv: per un foglio di calcolo)\n"
    "convert     scrive il questionario da un file GIFT, Aiken o CSV (convert --help)\n"
    "export      riscrive il questionario in GIFT o CSV\n"
    "\n"
    "serve e check accettano anche un file GIFT, Aiken o CSV, con le opzioni di convert.\n";

// Built anew at each call: the parser finds an option by its name, so a fresh copy given to
// `value` or `isSet` matches the one that was added. Without the option `value` gives the default
// file name, while `isSet` stays false.
QCommandLineOption opzione_impostazioni()
{
    return {QStringLiteral("settings"), QStringLiteral("File delle impostazioni (quadrivo.ini)."),
            QStringLiteral("FILE"), nome_file_impostazioni};
}
// Has no default, so without the option an empty string goes on to `leggi_verifica`.
QCommandLineOption opzione_media()
{
    return {QStringLiteral("media"),
            QStringLiteral("Cartella dei media originali (media-originali accanto al "
                           "questionario)."),
            QStringLiteral("CARTELLA")};
}
// Shared by `serve` and `results`, so that both use the same file when neither names one. The
// default is relative: the two must then run in the same folder.
QCommandLineOption opzione_esiti()
{
    return {QStringLiteral("results"), QStringLiteral("File SQLite dei risultati."),
            QStringLiteral("FILE"), QStringLiteral("results.sqlite")};
}

// Parses the options of one command. Returns an exit code when the command must not run
// (help shown, or a mistake reported).
std::optional<int> analizza(QCommandLineParser& p, const QString& comando,
                            const QStringList& argomenti, int posizionali)
{
    // Makes `-port 8080` mean `--port 8080`; by default Qt would read it as the separate letters
    // p, o, r and t.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addHelpOption();
    // The parser takes the first element for the program name, so the command word is replaced by
    // one. For example `serve q.txt --port 8080` is parsed as `quadrivo-server q.txt --port 8080`,
    // which leaves one positional argument.
    if (!p.parse(QStringList{QStringLiteral("quadrivo-server")} + argomenti.mid(1))) {
        err() << "quadrivo-server " << comando << ": " << p.errorText() << "\n\n" << uso;
        return Uso;
    }
    // Tested before the count, so that `serve --help` without a questionnaire shows the help and
    // succeeds.
    if (p.isSet(QStringLiteral("help"))) {
        out() << uso;
        return Ok;
    }
    // The count must match exactly. The commands then read `positionalArguments().at(0)` and
    // `at(1)` without checking, and rely on this test.
    if (p.positionalArguments().size() != posizionali) {
        err() << "quadrivo-server " << comando << ": numero di argomenti errato\n\n" << uso;
        return Uso;
    }
    return std::nullopt;
}

// Passes on whether the file was named on the command line, so that the reader can tell a file the
// user asked for from the default name. A false result has already been reported.
bool carica_impostazioni(const QCommandLineParser& p, Impostazioni& imp)
{
    const QString file = p.value(opzione_impostazioni());
    QString errore;
    if (!leggi_impostazioni_esistenti(file, p.isSet(opzione_impostazioni()), imp, errore)) {
        err() << "quadrivo-server: " << errore << "\n";
        return false;
    }
    return true;
}

// Checks the questionnaire and tells the teacher what is wrong; false when it cannot be served.
bool prepara(const QCommandLineParser& p, const Impostazioni& imp, FileQuestionario& f,
             bool chiedi_password)
{
    // A GIFT, Aiken or CSV bank is converted in memory.
    f = leggi_verifica(p, p.positionalArguments().at(0), p.value(opzione_media()),
                       imp.codice_client, chiedi_password);
    // Printed whatever the outcome, so that remarks which do not prevent serving are seen too.
    // Only `ha_errori` decides the result.
    err() << descrivi_problemi(f);
    err().flush();
    return !f.questionario.ha_errori();
}

#ifdef Q_OS_UNIX
// The write end of the pipe that turns SIGINT/SIGTERM into an event: a signal handler can reach
// nothing else.
int& descrittore_segnale()
{
    // Holds -1 until `chiudi_ai_segnali` stores the socket, which it does before it installs the
    // handler.
    static int fd = -1;
    return fd;
}

// Only async-signal-safe calls are allowed here, and `write` is one while `QCoreApplication::quit`
// is not. The value of the byte does not matter: its arrival wakes the notifier.
void al_segnale(int)
{
    const char c = 1;
    if (::write(descrittore_segnale(), &c, 1) < 0) {
        // nothing to do inside a signal handler
    }
}

// Ctrl+C or a TERM ends the event loop, so that what is pending is written before the end.
void chiudi_ai_segnali(QObject* genitore)
{
    // The handler writes to `coppia[0]` and the event loop watches `coppia[1]`. If the pair cannot
    // be made, the signals keep the action they had, and the server still starts.
    int coppia[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, coppia) != 0) return;
    // Must come before the `sigaction` calls: a signal arriving in between would find no
    // descriptor to write to.
    descrittore_segnale() = coppia[0];
    auto* notifica = new QSocketNotifier(qintptr(coppia[1]), QSocketNotifier::Read, genitore);
    QObject::connect(notifica, &QSocketNotifier::activated, genitore,
                     [] { QCoreApplication::quit(); });
    struct sigaction sa = {};
    sa.sa_handler = al_segnale;
    sigemptyset(&sa.sa_mask);
    // Lets system calls that can be restarted resume after the handler instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// A class connects at once: allow as many open files as the system lets this process have.
void alza_limite_file()
{
    // Raises the soft limit to the hard one, which needs no privilege: with 1024 and 4096 it
    // becomes 4096. A failure is ignored and leaves the old limit, so fewer clients can be
    // connected together.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}
#endif

// The addresses a client on the network could use. The list is empty on a machine without a
// network, and `serve` then leaves out the line that shows them.
QStringList indirizzi_locali()
{
    QStringList indirizzi;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            indirizzi.append(a.toString());
    return indirizzi;
}

// Checks options, port, address, settings and questionnaire in this order, and opens the port only
// when all are good. It then stays in the event loop until something ends it, and returns the
// loop's exit code.
int serve(const QStringList& argomenti)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("QUESTIONARIO"), QStringLiteral("Il questionario."));
    const QCommandLineOption porta(QStringLiteral("port"), QStringLiteral("Porta TCP."),
                                   QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption bind(QStringLiteral("bind"),
                                  QStringLiteral("Indirizzo su cui ascoltare (tutti)."),
                                  QStringLiteral("INDIRIZZO"));
    const QCommandLineOption kill(QStringLiteral("kill"),
                                  QStringLiteral("Risponde KILL a ogni client."));
    const QCommandLineOption sync(QStringLiteral("sync"),
                                  QStringLiteral("full: ogni risultato è sul disco prima della "
                                                 "conferma; normal: più veloce."),
                                  QStringLiteral("MODO"), QStringLiteral("full"));
    p.addOptions(
        {porta, bind, kill, sync, opzione_esiti(), opzione_impostazioni(), opzione_media()});
    // Has to come before `analizza`, because the parser refuses options it does not know.
    // `prepara` reads them later from the same parser.
    aggiungi_opzioni_banca(p);
    if (const auto fine = analizza(p, QStringLiteral("serve"), argomenti, 1)) return *fine;

    bool ok = false;
    // `toUInt` refuses text and negative numbers, but accepts 70000. Without the upper limit the
    // conversion to `quint16` below would turn that into 4464.
    const uint numero_porta = p.value(porta).toUInt(&ok);
    if (!ok || numero_porta > 65535) {
        err() << "quadrivo-server serve: porta non valida: " << p.value(porta) << "\n";
        return Uso;
    }
    // Without `--bind` the server listens on every interface. `QHostAddress` reads numeric
    // addresses and resolves no names, so `localhost` is handled apart and any other host name
    // ends up null and is refused.
    QHostAddress indirizzo(QHostAddress::Any);
    if (p.isSet(bind)) {
        const QString b = p.value(bind);
        indirizzo = b == QStringLiteral("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                     : QHostAddress(b);
        if (indirizzo.isNull()) {
            err() << "quadrivo-server serve: indirizzo non valido: " << b << "\n";
            return Uso;
        }
    }
    // Checked here because the choice made further down treats whatever is not `normal` as full: a
    // misspelt `normal` would otherwise pass unnoticed.
    if (p.value(sync) != QStringLiteral("full") && p.value(sync) != QStringLiteral("normal")) {
        err() << "quadrivo-server serve: --sync vuole full o normal\n";
        return Uso;
    }

    ConfigurazioneServer config;
    if (!carica_impostazioni(p, config.impostazioni)) return Uso;
    FileQuestionario f;
    if (!prepara(p, config.impostazioni, f, true)) {
        err() << "quadrivo-server: il questionario ha errori: correggili e riavvia\n";
        return Problemi;
    }
    config.questionario = f.questionario;
    config.nome_questionario = QFileInfo(f.percorso).fileName();
    config.percorso_esiti = p.value(opzione_esiti());
    config.kill = p.isSet(kill);
    // Full is the default and the stricter choice: each result is on disk before the client gets
    // its confirmation.
    config.sincronia =
        p.value(sync) == QStringLiteral("normal") ? Sincronia::Normale : Sincronia::Completa;

#ifdef Q_OS_UNIX
    // Done before the port opens, so that the first clients already find the higher limit. The
    // notifier belongs to the application object and so lasts as long as the event loop.
    alza_limite_file();
    chiudi_ai_segnali(QCoreApplication::instance());
#endif
    ServerQuadrivo server(config);
    QString errore;
    // Returns the port in use; 0 means failure, with the reason in `errore`.
    const quint16 in_ascolto = server.ascolta(indirizzo, quint16(numero_porta), &errore);
    if (in_ascolto == 0) {
        err() << "quadrivo-server: " << errore << "\n";
        return Problemi;
    }
    // Port 100 is the default and is not shown. With port 8080 and two addresses A and B the line
    // reads `A[8080] oppure B[8080]`: `join` puts the suffix after every address but the last,
    // which gets it separately.
    const QString suffisso = in_ascolto == 100 ? QString() : QStringLiteral("[%1]").arg(in_ascolto);
    const QStringList locali = indirizzi_locali();
    if (indirizzo == QHostAddress::Any && !locali.isEmpty())
        err() << "quadrivo-server: indirizzo del server da scrivere nel client: "
              << locali.join(suffisso + QStringLiteral(" oppure ")) << suffisso << "\n";
    err() << "quadrivo-server: risultati in " << config.percorso_esiti
          << "; Ctrl+C per fermare il server\n";
    // `exec` does not return until the server stops, and the lines above could stay in the buffer
    // all that time.
    err().flush();

    // A signal makes `exec` return through `quit`, so the server is closed here in the normal flow
    // and not inside the handler.
    const int codice = QCoreApplication::exec();
    server.chiudi();
    err() << "quadrivo-server: fermato\n";
    return codice;
}

// Reads the questionnaire through the same `prepara` as `serve`, but never asks for a password and
// opens no port. The summary goes to standard output only when there are no errors.
int check(const QStringList& argomenti)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("QUESTIONARIO"), QStringLiteral("Il questionario."));
    p.addOptions({opzione_impostazioni(), opzione_media()});
    aggiungi_opzioni_banca(p);
    if (const auto fine = analizza(p, QStringLiteral("check"), argomenti, 1)) return *fine;
    Impostazioni imp;
    if (!carica_impostazioni(p, imp)) return Uso;
    FileQuestionario f;
    const bool buono = prepara(p, imp, f, false);
    const Questionario& q = f.questionario;
    if (!buono) {
        err() << "quadrivo-server: il questionario ha errori\n";
        return Problemi;
    }
    // A time of 0 means that the questionnaire sets none, and the client's own default is reported
    // instead.
    out() << f.percorso << ": " << q.domande.size() << " domande, "
          << (q.minuti > 0 ? QStringLiteral("tempo %1 minuti").arg(q.minuti)
                           : QStringLiteral("tempo predefinito del client (60 minuti)"))
          << ", " << q.media.size() << " media, codifica "
          << (q.codifica == Codifica::Utf8 ? "UTF-8" : "Windows-1252") << ", " << q.testo.size()
          << " byte da inviare: pronto\n";
    return Ok;
}

// Prepares the clients' media folder from the originals. With `--questionnaire` the questionnaire
// is read first, and one with errors stops the command before a file is packed.
int pack_media(const QStringList& argomenti)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("CARTELLA_ORIGINALI"),
                            QStringLiteral("I file dei media, così come sono."));
    p.addPositionalArgument(QStringLiteral("CARTELLA_MEDIA"),
                            QStringLiteral("La cartella media dei client."));
    p.addOption(opzione_impostazioni());
    const QCommandLineOption questionario(
        QStringLiteral("questionnaire"),
        QStringLiteral("Copia solo i media che il questionario usa."), QStringLiteral("FILE"));
    p.addOption(questionario);
    aggiungi_opzioni_banca(p);
    if (const auto fine = analizza(p, QStringLiteral("pack-media"), argomenti, 2)) return *fine;
    Impostazioni imp;
    if (!carica_impostazioni(p, imp)) return Uso;
    // Unset and empty differ: unset means that no questionnaire was named and becomes a null
    // pointer below, while an empty list belongs to a questionnaire that uses no media files.
    std::optional<QStringList> usati;
    if (p.isSet(questionario)) {
        // The folder of originals takes the place of `--media`, so the questionnaire is checked
        // against the same files that are about to be packed.
        const FileQuestionario f = leggi_verifica(p, p.value(questionario),
                                                  p.positionalArguments().at(0),
                                                  imp.codice_client, false);
        if (f.questionario.ha_errori()) {
            err() << descrivi_problemi(f) << "quadrivo-server: il questionario ha errori\n";
            return Problemi;
        }
        // Creates the list before the loop, so that it exists even if nothing is added. Links are
        // left out because they have no file to copy.
        usati.emplace();
        for (const RiferimentoMedia& m : f.questionario.media)
            if (m.tipo != TipoMedia::Link) usati->append(m.nome);
    }
    EsitoPacchetto esito;
    QString errore;
    const bool ok = impacchetta_media(p.positionalArguments().at(0), p.positionalArguments().at(1),
                                      imp.chiave_iniziale_file, esito, errore,
                                      usati ? &*usati : nullptr);
    // Comes before the test of `ok`, so that the warnings are shown even when the packing failed.
    for (const QString& a : std::as_const(esito.avvisi))
        err() << "quadrivo-server: avviso: " << a << "\n";
    if (!ok) {
        err() << "quadrivo-server: " << errore << "\n";
        return Problemi;
    }
    out() << esito.impacchettati.size() << " file in " << p.positionalArguments().at(1)
          << "; delmedia.sh e delmedia.bat in " << esito.cartella_script << "\n";
    return Ok;
}

int results(const QStringList& argomenti)
{
    QCommandLineParser p;
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Valori separati da virgole, per un foglio di "
                                                "calcolo."));
    p.addOptions({opzione_esiti(), csv});
    if (const auto fine = analizza(p, QStringLiteral("results"), argomenti, 0)) return *fine;
    ArchivioEsiti archivio;
    QString errore;
    QList<EsitoRegistrato> esiti;
    QList<Scartato> scartati;
    QList<InAttesa> in_attesa;
    // The chain stops at the first failure, so nothing is read from a store that did not open and
    // `errore` describes the step that failed.
    if (!archivio.apri(p.value(opzione_esiti()), Sincronia::Completa, true, errore) ||
        !archivio.leggi_esiti(esiti, errore) || !archivio.leggi_scartati(scartati, errore) ||
        !archivio.leggi_in_attesa(in_attesa, errore)) {
        err() << "quadrivo-server: " << errore << "\n";
        return Problemi;
    }
    // The CSV holds only the results, one kind of row for a spreadsheet; the table also gets the
    // discarded and the waiting entries.
    out() << (p.isSet(csv) ? esiti_in_csv(esiti) : esiti_in_tabella(esiti, scartati, in_attesa));
    return Ok;
}

} // namespace

// The command word stays in `argomenti`, since `analizza` drops it. `codice` starts as `Uso`,
// which is the answer when no branch matches.
int esegui_comando(const QStringList& argomenti)
{
    // `value(0)` gives an empty string when there are no arguments, where `at(0)` would fail. The
    // usage is then printed without calling the command unknown.
    const QString comando = argomenti.value(0);
    int codice = Uso;
    if (comando == QStringLiteral("serve"))
        codice = serve(argomenti);
    else if (comando == QStringLiteral("check"))
        codice = check(argomenti);
    else if (comando == QStringLiteral("pack-media"))
        codice = pack_media(argomenti);
    else if (comando == QStringLiteral("results"))
        codice = results(argomenti);
    else if (comando == QStringLiteral("convert"))
        codice = comando_convert(argomenti);
    else if (comando == QStringLiteral("export"))
        codice = comando_export(argomenti);
    else if (comando == QStringLiteral("--help") || comando == QStringLiteral("-h") ||
             comando == QStringLiteral("help")) {
        // Help that was asked for is a success on standard output; the same text after a mistake
        // goes to standard error.
        out() << uso;
        codice = Ok;
    } else {
        if (!comando.isEmpty())
            err() << "quadrivo-server: comando sconosciuto: " << comando << "\n\n";
        err() << uso;
    }
    // Needed here because the streams are static, and the caller may end the process right after
    // the return.
    out().flush();
    err().flush();
    return codice;
}
