/*
 * Runs the `serve` command from its options to its exit code. serve() checks options, files,
 * questionnaire and ports, asks for the passwords still missing, starts the service and the
 * optional panel, gives up its privileges and enters Qt's event loop. Scelte carries the parsed
 * options between the steps, and `errore` carries the reason of a failure up to fallisce(). The
 * order matters: ports are bound before privileges are dropped, and at the end the server is
 * closed before the queue for the central database is emptied. comando_serve() describes the
 * command and names serve() as its body.
 */
#include "server/comandi/comando_serve.h"

#include "core/impostazioni.h"
#include "core/protocollo.h"
#include "core/segnali_evento.h"
#include "server/centrale/centrale.h"
#include "server/comandi/comandi_classe.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"
#include "server/comandi/privilegi.h"
#include "server/comandi/servizio_verifica.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"
#include "server/pannello/pannello.h"
#include "server/servizio/server_quadrivo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTcpServer>
#include <QTextStream>

#include <memory>

#include <csignal>

using namespace comando;

namespace {

// Each call builds a new option. The parser looks values up by option name, so
// p.value(opzione_porta()) works although it is not the object that was registered. The default is
// text, so a missing --port goes through the same number check as a typed one.
QCommandLineOption opzione_porta()
{
    return {QStringLiteral("port"), QStringLiteral("Porta TCP."), QStringLiteral("N"),
            QString::number(porta_predefinita)};
}
// No default here: when the option is missing, leggi_scelte() leaves the address already in
// Scelte, QHostAddress::Any.
QCommandLineOption opzione_bind()
{
    return {QStringLiteral("bind"), QStringLiteral("Indirizzo su cui ascoltare (tutti)."),
            QStringLiteral("INDIRIZZO")};
}
QCommandLineOption opzione_kill()
{
    return {QStringLiteral("kill"), QStringLiteral("Risponde KILL a ogni client.")};
}
// The two words are compared exactly in leggi_scelte(), capitals included: `--sync Full` is
// refused.
QCommandLineOption opzione_sync()
{
    return {QStringLiteral("sync"),
            QStringLiteral("full: ogni risultato è sul disco prima della conferma; normal: più "
                           "veloce."),
            QStringLiteral("full|normal"), QStringLiteral("full")};
}
QCommandLineOption opzione_utente()
{
    return {QStringLiteral("user"),
            QStringLiteral("Avviato come root: l'utente con cui proseguire (chi ha usato sudo, "
                           "altrimenti nobody)."),
            QStringLiteral("UTENTE")};
}
// The "16" here is what counts when the option is missing: leggi_scelte() overwrites the initial
// value of Scelte::per_indirizzo with the parser's text, so the two numbers should be changed
// together.
QCommandLineOption opzione_per_indirizzo()
{
    return {QStringLiteral("per-address"),
            QStringLiteral("Connessioni simultanee da uno stesso indirizzo (0: nessun limite)."),
            QStringLiteral("N"), QStringLiteral("16")};
}

// Ctrl+C or a TERM ends the event loop, so that what is pending is written before the end.
// On Windows also closing the console, logging off and shutting down.
void chiudi_ai_segnali(QObject* genitore)
{
    // quit() makes exec() return 0, so serve() goes on to its closing steps instead of the process
    // ending on the spot.
    segnali_come_eventi(genitore, {SIGINT, SIGTERM}, [](int) { QCoreApplication::quit(); });
}

// What serve reads from its options before anything is opened.
struct Scelte
{
    QHostAddress indirizzo{QHostAddress::Any};
    quint16 porta = 0;
    Sincronia sincronia = Sincronia::Completa;
    int per_indirizzo = 16;
    bool pannello = false;
    QHostAddress indirizzo_pannello{QHostAddress::LocalHost};
    quint16 porta_pannello = 0;
};

// The options alone; an exit code when one is wrong (the message written).
std::optional<int> leggi_scelte(const QCommandLineParser& p, const OpzioniClasse& classe, Scelte& s)
{
    // `true` makes --room compulsory with --central. A value in the result is an exit code to
    // return at once; an empty one means go on.
    if (const auto fine = controlla_opzioni_centrale(p, QStringLiteral("serve"), true))
        return *fine;
#ifdef Q_OS_WIN
    if (p.isSet(opzione_utente())) {
        err() << "quadrivo-server serve: --user non vale su Windows: il server non lascia "
                 "privilegi perché su Windows non ne serve nessuno per la porta 100. Avvialo "
                 "come utente normale, senza --user\n";
        return Uso;
    }
#endif
    bool ok = false;
    const uint numero_porta = p.value(opzione_porta()).toUInt(&ok);
    // The number is read into a type wider than a port so that one too large is seen: 65536 is
    // refused here, while cast straight to quint16 it would become 0. Text that is not a number
    // leaves `ok` false.
    if (!ok || numero_porta > 65535) {
        err() << "quadrivo-server serve: porta non valida: " << p.value(opzione_porta()) << "\n";
        return Uso;
    }
    s.porta = quint16(numero_porta);
    if (p.isSet(opzione_bind())) {
        const QString b = p.value(opzione_bind());
        // QHostAddress reads numeric addresses and does not resolve names, so "localhost" is
        // translated by hand. Another host name gives a null address and is refused below.
        s.indirizzo = b == QStringLiteral("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                       : QHostAddress(b);
        if (s.indirizzo.isNull()) {
            err() << "quadrivo-server serve: indirizzo non valido: " << b << "\n";
            return Uso;
        }
    }
    const QString sync = p.value(opzione_sync());
    if (sync != QStringLiteral("full") && sync != QStringLiteral("normal")) {
        err() << "quadrivo-server serve: --sync vuole full o normal\n";
        return Uso;
    }
    s.sincronia = sync == QStringLiteral("normal") ? Sincronia::Normale : Sincronia::Completa;
    s.per_indirizzo = p.value(opzione_per_indirizzo()).toInt(&ok);
    // `ok` must be tested as well as the sign: "abc" converts to 0, which would otherwise be taken
    // as "no limit".
    if (!ok || s.per_indirizzo < 0) {
        err() << "quadrivo-server serve: --per-address vuole un numero (0: nessun limite)\n";
        return Uso;
    }
    s.pannello = p.isSet(classe.pannello);
    QString errore;
    // A wrong panel address or port ends with fallisce()'s default code, Problemi, where the other
    // checks in this function give Uso.
    if (s.pannello &&
        !indirizzo_pannello(p, classe, s.indirizzo_pannello, s.porta_pannello, errore))
        return fallisce(errore);
    return std::nullopt;
}

// The results file: one that exists must open as a results file; a new one needs its folder.
bool file_esiti_usabile(const QString& percorso, QString& errore)
{
    // An existing file is tried by opening it with a local archive, which is destroyed on return.
    // For a new file nothing is created here: only its folder is looked at.
    const QFileInfo info(percorso);
    if (info.exists()) {
        ArchivioEsiti prova;
        return prova.apri(percorso, Sincronia::Completa, true, errore);
    }
    // A relative name is resolved against the current folder: the default results.sqlite, started
    // from /srv/aula, checks /srv/aula.
    const QFileInfo cartella(info.absolutePath());
    if (!cartella.isDir()) {
        errore = QStringLiteral("non posso creare il file dei risultati %1: la cartella %2 non "
                                "esiste")
                     .arg(percorso, QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    if (!cartella.isWritable()) {
        errore = QStringLiteral("non posso creare il file dei risultati %1: non ho il permesso di "
                                "scrivere nella cartella %2")
                     .arg(percorso, QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    return true;
}

// Whether `porta` can be bound, tried with a listener closed at once, so that a port in use or
// not allowed is told before any password is asked. The server binds it again for good.
bool porta_usabile(const QHostAddress& indirizzo, quint16 porta, bool pagina, QString& errore)
{
    // The listener is a local, so every return closes it and frees the port. `pagina` changes only
    // the wording of a refusal: the teacher's page has its own messages, which point to --panel.
    QTcpServer prova;
    bool ok = prova.listen(indirizzo, porta);
    // The second attempt is for Any alone; a specific address is tried once. If it fails too,
    // serverError() below describes the IPv4 attempt.
    if (!ok && indirizzo == QHostAddress::Any &&
        prova.serverError() == QAbstractSocket::UnsupportedSocketOperationError)
        ok = prova.listen(QHostAddress::AnyIPv4, porta); // a machine without IPv6
    if (ok) return true;
    if (!pagina) {
        errore = rifiuto_ascolto(prova.serverError(), indirizzo, porta,
                                 in_italiano(prova.errorString()));
        return false;
    }
    switch (prova.serverError()) {
    case QAbstractSocket::SocketAccessError:
        errore = QStringLiteral("non ho il permesso di usare la porta %1 della pagina: scegli "
                                "una porta da 1024 in su con --panel")
                     .arg(porta);
        break;
    case QAbstractSocket::AddressInUseError:
        errore = QStringLiteral("la porta %1 della pagina è già in uso (un altro server è già "
                                "avviato?): chiudilo o scegli un'altra porta con --panel")
                     .arg(porta);
        break;
    default:
        errore = QStringLiteral("non riesco ad ascoltare su %1:%2 della pagina: %3")
                     .arg(indirizzo.toString())
                     .arg(porta)
                     .arg(in_italiano(prova.errorString()));
    }
    return false;
}

// Problems of `dopo` that `prima` did not have: a bank read again with its passwords says again
// what it said with placeholders.
QList<Problema> nuovi(const QList<Problema>& prima, const QList<Problema>& dopo)
{
    QSet<QString> visti;
    for (const Problema& p : prima)
        visti.insert(QString::number(p.riga) + QLatin1Char(' ') + p.messaggio);
    QList<Problema> n;
    for (const Problema& p : dopo)
        if (!visti.contains(QString::number(p.riga) + QLatin1Char(' ') + p.messaggio)) n.append(p);
    return n;
}

// The server's configuration, made as the teacher's page makes it.
ConfigurazioneServer configurazione(const Impostazioni& imp, const FileQuestionario& f,
                                    const QCommandLineParser& p, const Scelte& s)
{
    // The class list's time allowances are not set here: serve() adds them to the result.
    return configurazione_servizio(imp, f, p.value(opzione_esiti()), p.isSet(opzione_kill()),
                                   s.sincronia, s.per_indirizzo);
}

// Returns Uso for wrong options, Problemi for the other failures, and the event loop's code once
// the server has run. It reads positional argument 0 without checking, relying on the count of one
// declared in comando_serve().
int serve(const QCommandLineParser& p)
{
    // Everything that can be checked is checked before the first password is asked: the
    // options, the files, the ports, the questionnaire.
    const OpzioniClasse classe;
    Scelte s;
    if (const auto fine = leggi_scelte(p, classe, s)) return *fine;
    Impostazioni imp;
    if (!carica_impostazioni(p, imp)) return Uso;
    // The class list's time allowances, given to each student's PC at its first status.
    QHash<QString, TempoExtra> tempo_extra;
    {
        // Only the time allowances outlive this block: they are copied out because the
        // configuration can be built only later, from the final questionnaire. Without a class
        // list the map stays empty.
        OpzioniViste viste;
        std::optional<ElencoClasse> elenco;
        QString errore;
        if (!classe.leggi(p, viste, elenco, errore)) return fallisce(errore);
        if (!file_esiti_usabile(p.value(opzione_esiti()), errore)) return fallisce(errore);
        if (elenco) tempo_extra = elenco->tempo_extra;
    }
    const QString percorso = p.positionalArguments().at(0);
    const QString media = p.value(opzione_media());
    // A bank's passwords given as options (or by the service's environment) are judged as if
    // typed: a mistake there is not the questionnaire's.
    if (e_una_banca(p, percorso)) {
        for (const VocePassword& v : voci_password()) {
            if (!p.isSet(v.opzione)) continue;
            const QString problema = problema_password(v, p.value(v.opzione), imp.codice_client);
            if (problema.isEmpty()) continue;
            // An option's value may have come from its environment variable. Comparing the two
            // tells which name to put in the message, so that whoever configured the service is
            // sent to the variable and not to an option never typed. If both hold the same text,
            // the variable is named.
            const bool da_ambiente =
                qEnvironmentVariable(qPrintable(v.variabile)) == p.value(v.opzione);
            err() << "quadrivo-server serve: "
                  << (da_ambiente ? v.variabile : QStringLiteral("--") + v.opzione.names().first())
                  << ": " << problema << "\n";
            return Uso;
        }
    }
    // A bank is read with placeholders for the passwords it still needs.
    RapportoConversione rapporto;
    // This reading is the one served when no password is missing. Otherwise it is replaced below,
    // and its problems become the list that nuovi() compares against.
    FileQuestionario f = leggi_verifica(p, percorso, media, imp.codice_client, false, &rapporto);
    err() << descrivi_problemi(f) << riga_rapporto(f.percorso, rapporto);
    err().flush();
    // Problems that are not errors have been printed above and do not stop the start.
    if (f.questionario.ha_errori()) {
        err() << "quadrivo-server: il questionario ha errori: correggili e riavvia\n";
        return Problemi;
    }
    // Paired with lascia_capacita() below: the trial binds and the real ones all fall between the
    // two calls.
    usa_permesso_porta();
    QString errore;
    if (!porta_usabile(s.indirizzo, s.porta, false, errore) ||
        (s.pannello && !porta_usabile(s.indirizzo_pannello, s.porta_pannello, true, errore)))
        return fallisce(errore);
    // Reached only when the questionnaire has no errors and the ports can be used, so nobody types
    // passwords for a start that those checks would have refused.
    if (banca_senza_password(p, percorso)) {
        Intestazione password;
        if (!password_della_banca(p, true, imp.codice_client, password)) return Problemi;
        const FileQuestionario con_password =
            leggi_verifica(p, percorso, media, imp.codice_client, password);
        FileQuestionario da_dire = con_password;
        da_dire.questionario.problemi =
            nuovi(f.questionario.problemi, con_password.questionario.problemi);
        err() << descrivi_problemi(da_dire);
        err().flush();
        f = con_password;
        if (f.questionario.ha_errori()) {
            err() << "quadrivo-server: il questionario ha errori: correggili e riavvia\n";
            return Problemi;
        }
    }

    ConfigurazioneServer config = configurazione(imp, f, p, s);
    config.tempo_extra = tempo_extra;
    chiudi_ai_segnali(QCoreApplication::instance());
    QString avviso_servizio;
    // Declared before `pannello` and `inoltro`, and so destroyed after them: the panel is given a
    // reference to this server, and the forwarding is connected to its signal. Keep this order.
    const std::unique_ptr<ServerQuadrivo> servizio =
        avvia_servizio(config, s.indirizzo, s.porta, avviso_servizio, errore);
    // The notice is written before the pointer is tested, so it is shown even when the service did
    // not start.
    if (!avviso_servizio.isEmpty()) err() << "quadrivo-server: " << avviso_servizio << "\n";
    if (!servizio) return fallisce(errore);
    ServerQuadrivo& server = *servizio;
    QString avviso_pannello;
    const std::unique_ptr<Pannello> pannello =
        avvia_pannello(p, classe, server, config, avviso_pannello, errore);
    // The panel's failure is read from `errore`, not from the pointer, so text left there by an
    // earlier step would stop the start too.
    if (!errore.isEmpty()) return fallisce(errore);
    // Both ports are bound: no capability is needed from here on.
    lascia_capacita();
    for (const QString& riga : avviso_pannello.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        err() << "quadrivo-server: " << riga << "\n";
    // The port is bound and the files are open; nothing has been read from the network yet.
    QString fatto;
    const QString& db = config.percorso_esiti;
    // Comes after the binds because a low port may need root. The list holds the database, the two
    // files SQLite keeps beside it in WAL mode (results.sqlite-wal and results.sqlite-shm for
    // results.sqlite) and the identity file. If root cannot be left, the start is given up.
    if (!lascia_root(
            p.value(opzione_utente()),
            {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm"), file_identita(db)},
            fatto, errore))
        return fallisce(errore);
    if (!fatto.isEmpty()) err() << "quadrivo-server: " << fatto << "\n";
    err() << "quadrivo-server: indirizzo del server da scrivere nel client: "
          << server.indirizzi_per_gli_studenti().join(QStringLiteral(" oppure ")) << "\n";
    err() << "quadrivo-server: risultati in " << config.percorso_esiti
          << "; Ctrl+C per fermare il server\n";
    // exec() blocks until the server is stopped, and the stream is buffered: without the flush the
    // address for the students could stay unseen.
    err().flush();

    std::unique_ptr<InoltroCentrale> inoltro;
    if (p.isSet(opzione_centrale())) {
        ConfigurazioneInoltro c;
        c.conninfo = p.value(opzione_centrale());
        // Trimmed as in controlla_opzioni_centrale(), which has already refused a room made of
        // spaces alone.
        c.aula = p.value(opzione_aula()).trimmed();
        c.percorso_esiti = config.percorso_esiti;
        inoltro = std::make_unique<InoltroCentrale>(c);
        // Connected before avvia() and before the event loop runs, so that each result announced
        // from then on wakes the forwarding.
        QObject::connect(&server, &ServerQuadrivo::esito_registrato, inoltro.get(),
                         &InoltroCentrale::sveglia);
        inoltro->avvia();
    }

    const int codice = QCoreApplication::exec();
    // The last results are committed first, then what is queued goes to the central database.
    server.chiudi();
    // Null without --central. The queue is emptied before the forwarding is stopped, and both come
    // after chiudi(), whose last commits may add to it.
    if (inoltro) {
        inoltro->svuota(5000);
        inoltro->ferma();
    }
    err() << "quadrivo-server: fermato\n";
    return codice;
}

} // namespace

// Only describes the command; nothing is opened or checked here. serve() builds an OpzioniClasse
// of its own, which finds the same values because options are matched by name.
Comando comando_serve()
{
    const OpzioniClasse classe;
    Comando c;
    c.nome = QStringLiteral("serve");
    c.argomenti = QStringLiteral("QUESTIONARIO");
    c.descrizione = QStringLiteral("serve il questionario ai client e raccoglie i risultati");
    c.spiegazione =
        QStringLiteral("QUESTIONARIO può essere anche un file %1, letto come fa convert: le "
                       "password non date come opzioni vengono chieste, senza mostrarle, dopo "
                       "tutti gli altri controlli, e ciascuna è controllata appena digitata.\n"
                       "Il servizio le trova nelle variabili QUADRIVO_START_PASSWORD, "
                       "QUADRIVO_DELIVERY_PASSWORD e QUADRIVO_CORRECTION_PASSWORD.\n")
            .arg(formati_per_esteso());
    c.opzioni = QList<QCommandLineOption>{opzione_porta(), opzione_bind(),         opzione_esiti(),
                                          opzione_kill(),  opzione_impostazioni(), opzione_media(),
                                          opzione_sync()} +
                classe.per_serve() +
                QList<QCommandLineOption>{opzione_centrale(), opzione_aula(), opzione_utente(),
                                          opzione_per_indirizzo()} +
                opzioni_banca();
    c.posizionali = 1;
    // Goes with the password loop in serve(), which must tell a value taken from a variable from
    // one typed as an option.
    c.password_dall_ambiente = true;
    c.esegui = serve;
    return c;
}
