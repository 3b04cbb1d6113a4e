#include "server/comandi/comandi.h"

#include "core/impostazioni.h"
#include "core/protocollo.h"
#include "core/segnali_evento.h"
#include "server/centrale/centrale.h"
#include "server/comandi/comandi_classe.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/comando_backup.h"
#include "server/comandi/importa.h"
#include "server/comandi/opzioni.h"
#include "server/comandi/privilegi.h"
#include "server/conversione/banca.h"
#include "server/esiti/archivio_esiti.h"
#include "server/esiti/identita_verifica.h"
#include "server/pannello/pannello.h"
#include "server/questionario/file_questionario.h"
#include "server/questionario/pacchetto_media.h"
#include "server/rapporti/verifiche.h"
#include "server/servizio/server_quadrivo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <optional>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace comando;

namespace {

const char* const uso =
    "Uso:\n"
    "  quadrivo-server serve QUESTIONARIO [--port N] [--bind INDIRIZZO] [--results FILE]\n"
    "                        [--kill] [--settings FILE] [--media CARTELLA] [--sync full|normal]\n"
    "                        [--class ELENCO] [--mark-max N] [--mark-min N] [--mark-step N]\n"
    "                        [--panel [INDIRIZZO:]PORTA] [--central CONNESSIONE --room AULA]\n"
    "                        [--user UTENTE] [--per-address N]\n"
    "  quadrivo-server check QUESTIONARIO [--settings FILE] [--media CARTELLA]\n"
    "  quadrivo-server pack-media CARTELLA_ORIGINALI CARTELLA_MEDIA [--settings FILE]\n"
    "                        [--questionnaire QUESTIONARIO]\n"
    "  quadrivo-server results [--results FILE] [--csv] [--excel] [--class ELENCO]\n"
    "                          [--questions] [--questionnaire FILE] [--format F]\n"
    "                          [--assign \"DIGITATO=STUDENTE\"]\n"
    "                          [--mark-max N] [--mark-min N] [--mark-step N]\n"
    "                          [--central CONNESSIONE [--room AULA]]\n"
    "  quadrivo-server backup COPIA [--results FILE]\n"
    "  quadrivo-server import [QUESTIONARIO] FILE.esito... [--results FILE] [--settings FILE]\n"
    "  quadrivo-server convert BANCA -o QUESTIONARIO [--format gift|aiken|csv] [...]\n"
    "  quadrivo-server export QUESTIONARIO --gift|--csv [-o FILE]\n"
    "\n"
    "serve       serve il questionario ai client e raccoglie i risultati\n"
    "check       controlla il questionario e segnala i problemi con il numero di riga\n"
    "pack-media  prepara la cartella media dei client e gli script delmedia.sh/.bat\n"
    "results     elenca i risultati ricevuti (--csv: per un foglio di calcolo)\n"
    "backup      copia coerente dei risultati, anche con il server in funzione\n"
    "import      registra i file rimasti in esiti-da-consegnare sui client\n"
    "convert     scrive il questionario da un file GIFT, Aiken, CSV o Moodle XML (convert --help)\n"
    "export      riscrive il questionario in GIFT, CSV o Moodle XML\n"
    "\n"
    "--class: lo stato di ogni studente dell'elenco; --questions: rapporto per domanda;\n"
    "--assign \"Veri Luca=Verdi Luca\" (con --class): le consegne di un nome digitato male\n"
    "            valgono per quello studente dell'elenco; il nome digitato resta\n"
    "--excel: CSV per un foglio di calcolo italiano; --panel: pagina web per il docente\n"
    "--central   stringa di connessione PostgreSQL del database centrale della scuola, per\n"
    "            esempio \"host=db.scuola.lan dbname=quadrivo user=aula3\"; la password va in\n"
    "            PGPASSWORD o in ~/.pgpass, mai sulla riga di comando\n"
    "\n"
    "serve e check accettano anche un file GIFT, Aiken, CSV o Moodle XML, con le opzioni di\n"
    "convert.\n";

// The service cannot ask a bank's passwords: it finds them in its environment (the service's
// settings file, readable by root and the service only). Options given still win.
QStringList con_password_dall_ambiente(QStringList argomenti)
{
    static const char* const coppie[][2] = {
        {"QUADRIVO_START_PASSWORD", "start-password"},
        {"QUADRIVO_DELIVERY_PASSWORD", "delivery-password"},
        {"QUADRIVO_CORRECTION_PASSWORD", "correction-password"},
    };
    for (const auto& [variabile, opzione] : coppie) {
        const QString valore = qEnvironmentVariable(variabile);
        const QString nome = QStringLiteral("--") + QLatin1String(opzione);
        const bool data = std::any_of(argomenti.cbegin(), argomenti.cend(), [&](const QString& a) {
            return a == nome || a.startsWith(nome + QLatin1Char('='));
        });
        if (!valore.isEmpty() && !data) argomenti.append(nome + QLatin1Char('=') + valore);
    }
    return argomenti;
}

QCommandLineOption opzione_centrale()
{
    return {QStringLiteral("central"),
            QStringLiteral("Database centrale della scuola (stringa di connessione PostgreSQL)."),
            QStringLiteral("CONNESSIONE")};
}
QCommandLineOption opzione_aula()
{
    return {QStringLiteral("room"), QStringLiteral("Nome dell'aula nel database centrale."),
            QStringLiteral("AULA")};
}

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
    err() << descrivi_problemi(f);
    err().flush();
    return !f.questionario.ha_errori();
}

// Ctrl+C or a TERM ends the event loop, so that what is pending is written before the end.
// On Windows also closing the console, logging off and shutting down.
void chiudi_ai_segnali(QObject* genitore)
{
    segnali_come_eventi(genitore, {SIGINT, SIGTERM}, [](int) { QCoreApplication::quit(); });
}

#ifdef Q_OS_UNIX

// A class connects at once: allow as many open files as the system lets this process have.
void alza_limite_file()
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}
#endif

// --central and --room: a connection string without a password; serving needs a room name.
std::optional<int> controlla_opzioni_centrale(const QCommandLineParser& p, bool serve)
{
    const QString comando = serve ? QStringLiteral("serve") : QStringLiteral("results");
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
    if (serve && p.value(opzione_aula()).trimmed().isEmpty()) {
        err() << "quadrivo-server serve: con --central serve anche --room AULA (per esempio "
                 "--room lab3)\n";
        return Uso;
    }
    return std::nullopt;
}

int serve(const QStringList& argomenti)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("QUESTIONARIO"), QStringLiteral("Il questionario."));
    const QCommandLineOption porta(QStringLiteral("port"), QStringLiteral("Porta TCP."),
                                   QStringLiteral("N"), QString::number(porta_predefinita));
    const QCommandLineOption bind(QStringLiteral("bind"),
                                  QStringLiteral("Indirizzo su cui ascoltare (tutti)."),
                                  QStringLiteral("INDIRIZZO"));
    const QCommandLineOption kill(QStringLiteral("kill"),
                                  QStringLiteral("Risponde KILL a ogni client."));
    const QCommandLineOption sync(QStringLiteral("sync"),
                                  QStringLiteral("full: ogni risultato è sul disco prima della "
                                                 "conferma; normal: più veloce."),
                                  QStringLiteral("MODO"), QStringLiteral("full"));
    const QCommandLineOption utente(QStringLiteral("user"),
                                    QStringLiteral("Avviato come root: l'utente con cui "
                                                   "proseguire (chi ha usato sudo, altrimenti "
                                                   "nobody)."),
                                    QStringLiteral("UTENTE"));
    const QCommandLineOption per_indirizzo(QStringLiteral("per-address"),
                                           QStringLiteral("Connessioni simultanee da uno stesso "
                                                          "indirizzo (16; 0: nessun limite)."),
                                           QStringLiteral("N"), QStringLiteral("16"));
    p.addOptions({porta, bind, kill, sync, opzione_esiti(), opzione_impostazioni(), opzione_media(),
                  opzione_centrale(), opzione_aula(), utente, per_indirizzo});
    const OpzioniClasse classe;
    p.addOptions(classe.per_serve());
    aggiungi_opzioni_banca(p);
    if (const auto fine = analizza(p, con_password_dall_ambiente(argomenti), uso, uso, 1))
        return *fine;
    if (const auto fine = controlla_opzioni_centrale(p, true)) return *fine;
#ifdef Q_OS_WIN
    if (p.isSet(utente)) {
        err() << "quadrivo-server serve: --user non vale su Windows: il server non lascia "
                 "privilegi perché su Windows non ne serve nessuno per la porta 100. Avvialo "
                 "come utente normale, senza --user\n";
        return Uso;
    }
#endif

    bool ok = false;
    const uint numero_porta = p.value(porta).toUInt(&ok);
    if (!ok || numero_porta > 65535) {
        err() << "quadrivo-server serve: porta non valida: " << p.value(porta) << "\n";
        return Uso;
    }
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
    // So that `import` can take the rescue files of this test without its bank and passwords.
    if (QString e; !ricorda_verifica(config.percorso_esiti,
                                     identita_di(f.questionario, config.nome_questionario), e))
        err() << "quadrivo-server: avviso: " << e << " (import vorrà il questionario)\n";
    config.regole.kill_a_tutti = p.isSet(kill);
    config.sincronia =
        p.value(sync) == QStringLiteral("normal") ? Sincronia::Normale : Sincronia::Completa;
    config.massimo_per_indirizzo = p.value(per_indirizzo).toInt(&ok);
    if (!ok || config.massimo_per_indirizzo < 0) {
        err() << "quadrivo-server serve: --per-address vuole un numero (0: nessun limite)\n";
        return Uso;
    }

#ifdef Q_OS_UNIX
    alza_limite_file();
#endif
    chiudi_ai_segnali(QCoreApplication::instance());
    ServerQuadrivo server(config);
    QString errore;
    usa_permesso_porta();
    const quint16 in_ascolto = server.ascolta(indirizzo, quint16(numero_porta), &errore);
    if (in_ascolto == 0) return fallisce(errore);
    QString avviso_pannello;
    const std::unique_ptr<Pannello> pannello =
        avvia_pannello(p, classe, server, config, avviso_pannello, errore);
    if (!errore.isEmpty()) return fallisce(errore);
    // Both ports are bound: no capability is needed from here on.
    lascia_capacita();
    for (const QString& riga : avviso_pannello.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        err() << "quadrivo-server: " << riga << "\n";
    // The port is bound and the files are open; nothing has been read from the network yet.
    QString fatto;
    const QString& db = config.percorso_esiti;
    if (!lascia_root(
            p.value(utente),
            {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm"), file_identita(db)},
            fatto, errore))
        return fallisce(errore);
    if (!fatto.isEmpty()) err() << "quadrivo-server: " << fatto << "\n";
    err() << "quadrivo-server: indirizzo del server da scrivere nel client: "
          << server.indirizzi_per_gli_studenti().join(QStringLiteral(" oppure ")) << "\n";
    err() << "quadrivo-server: risultati in " << config.percorso_esiti
          << "; Ctrl+C per fermare il server\n";
    err().flush();

    std::unique_ptr<InoltroCentrale> inoltro;
    if (p.isSet(opzione_centrale())) {
        ConfigurazioneInoltro c;
        c.conninfo = p.value(opzione_centrale());
        c.aula = p.value(opzione_aula()).trimmed();
        c.percorso_esiti = config.percorso_esiti;
        inoltro = std::make_unique<InoltroCentrale>(c);
        QObject::connect(&server, &ServerQuadrivo::esito_registrato, inoltro.get(),
                         &InoltroCentrale::sveglia);
        inoltro->avvia();
    }

    const int codice = QCoreApplication::exec();
    if (inoltro) inoltro->ferma();
    server.chiudi();
    err() << "quadrivo-server: fermato\n";
    return codice;
}

// True for a GIFT, Aiken or CSV bank read without all three of its passwords.
bool banca_senza_password(const QCommandLineParser& p, const QString& percorso)
{
    if (p.isSet(QStringLiteral("start-password")) && p.isSet(QStringLiteral("delivery-password")) &&
        p.isSet(QStringLiteral("correction-password")))
        return false;
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return false;
    FormatoBanca formato = FormatoBanca::Questionario;
    if (!p.isSet(QStringLiteral("format")) ||
        !formato_da_nome(p.value(QStringLiteral("format")), formato))
        formato = riconosci_formato(f.read(massima_dimensione), QFileInfo(percorso).suffix());
    return formato != FormatoBanca::Questionario;
}

int check(const QStringList& argomenti)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("QUESTIONARIO"), QStringLiteral("Il questionario."));
    p.addOptions({opzione_impostazioni(), opzione_media()});
    aggiungi_opzioni_banca(p);
    if (const auto fine = analizza(p, con_password_dall_ambiente(argomenti), uso, uso, 1))
        return *fine;
    Impostazioni imp;
    if (!carica_impostazioni(p, imp)) return Uso;
    FileQuestionario f;
    const bool buono = prepara(p, imp, f, false);
    const Questionario& q = f.questionario;
    if (!buono) {
        err() << "quadrivo-server: il questionario ha errori\n";
        return Problemi;
    }
    out() << f.percorso << ": " << q.domande.size() << " domande, "
          << (q.minuti > 0 ? QStringLiteral("tempo %1 minuti").arg(q.minuti)
                           : QStringLiteral("tempo predefinito del client (60 minuti)"))
          << ", " << q.media.size() << " media, codifica "
          << (q.codifica == Codifica::Utf8 ? "UTF-8" : "Windows-1252") << ", ";
    // A bank's passwords are lines of the text sent: without them the size is only a guess.
    if (banca_senza_password(p, f.percorso))
        out() << "circa " << q.testo.size()
              << " byte da inviare (la misura esatta dipende dalle password: dalle con "
                 "--start-password, --delivery-password e --correction-password): pronto\n";
    else
        out() << q.testo.size() << " byte da inviare: pronto\n";
    return Ok;
}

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
    if (const auto fine = analizza(p, argomenti, uso, uso, 2)) return *fine;
    Impostazioni imp;
    if (!carica_impostazioni(p, imp)) return Uso;
    std::optional<QStringList> usati;
    if (p.isSet(questionario)) {
        const FileQuestionario f = leggi_verifica(
            p, p.value(questionario), p.positionalArguments().at(0), imp.codice_client, false);
        if (f.questionario.ha_errori()) {
            err() << descrivi_problemi(f) << "quadrivo-server: il questionario ha errori\n";
            return Problemi;
        }
        usati.emplace();
        for (const RiferimentoMedia& m : f.questionario.media)
            if (m.tipo != TipoMedia::Link) usati->append(m.nome);
    }
    EsitoPacchetto esito;
    QString errore;
    const bool ok =
        impacchetta_media(p.positionalArguments().at(0), p.positionalArguments().at(1),
                          imp.chiave_iniziale_file, esito, errore, usati ? &*usati : nullptr);
    for (const QString& a : std::as_const(esito.avvisi))
        err() << "quadrivo-server: avviso: " << a << "\n";
    if (!ok) return fallisce(errore);
    out() << esito.impacchettati.size() << " file in " << p.positionalArguments().at(1)
          << "; delmedia.sh e delmedia.bat in " << esito.cartella_script << "\n";
    return Ok;
}

// What the local store still has to send to the central database, if the store is here.
QString coda_verso_centrale(const QString& percorso_locale)
{
    if (!QFileInfo(percorso_locale).isFile()) return {};
    ArchivioEsiti locale; // brings an older file up to date, so the outbox is there
    UscitaCentrale uscita(QStringLiteral("quadrivo-uscita-lettura"));
    qlonglong quanti = 0;
    QString e;
    if (!locale.apri(percorso_locale, Sincronia::Completa, true, e) ||
        !uscita.apri(percorso_locale, e) || !uscita.conta_in_attesa(quanti, e))
        return QStringLiteral("quadrivo-server: coda verso il database centrale in %1 non "
                              "leggibile: %2\n")
            .arg(percorso_locale, e);
    return QStringLiteral("In coda in %1, non ancora nel database centrale: %2\n")
        .arg(percorso_locale)
        .arg(quanti);
}

// The central results (of one classroom when `aula` is given).
bool leggi_centrale(const QString& conninfo, const QString& aula, QList<EsitoRegistrato>& esiti,
                    QString& errore)
{
    DatabaseCentrale centrale(QStringLiteral("quadrivo-centrale-lettura"));
    if (centrale.apri(conninfo, false, errore) && centrale.leggi_esiti(aula, esiti, errore))
        return true;
    errore = QStringLiteral("database centrale: %1").arg(errore);
    return false;
}

// results --assign "Veri Luca=Verdi Luca": the deliveries typed "Veri Luca" count for the listed
// "Verdi Luca". Only a correction beside them is stored; "Veri Luca=" takes it back.
std::optional<int> assegna_nomi(const QCommandLineParser& p, const OpzioniClasse& o,
                                ArchivioEsiti& archivio)
{
    OpzioniViste viste;
    std::optional<ElencoClasse> elenco;
    QString errore;
    QList<EsitoRegistrato> esiti;
    if (!o.leggi(p, viste, elenco, errore)) {
        err() << "quadrivo-server results: " << errore << "\n";
        return Uso;
    }
    if (!elenco) {
        err() << "quadrivo-server results: --assign vuole anche --class ELENCO, l'elenco in cui "
                 "cercare lo studente\n";
        return Uso;
    }
    if (!archivio.leggi_esiti(esiti, errore)) return fallisce(errore);
    for (const QString& valore : p.values(o.assegna)) {
        const qsizetype uguale = valore.indexOf(QLatin1Char('='));
        const QString digitato = valore.left(uguale).simplified();
        const QString voluto = valore.mid(uguale + 1).simplified();
        if (uguale < 0 || digitato.isEmpty()) {
            err() << "quadrivo-server results: --assign vuole \"nome digitato=nome dell'elenco\", "
                     "per esempio --assign \"Veri Luca=Verdi Luca\"\n";
            return Uso;
        }
        const QString chiave = chiave_nome(digitato);
        const auto consegne = std::count_if(esiti.cbegin(), esiti.cend(), [&](const auto& e) {
            return chiave_nome(e.nome) == chiave;
        });
        if (consegne == 0) {
            err() << "quadrivo-server results: nessuna consegna con il nome digitato \"" << digitato
                  << "\"\n";
            return Problemi;
        }
        QString studente;
        if (!voluto.isEmpty()) {
            for (const QString& s : std::as_const(elenco->studenti))
                if (chiave_nome(s) == chiave_nome(voluto)) studente = s;
            if (studente.isEmpty()) {
                err() << "quadrivo-server results: \"" << voluto
                      << "\" non è nell'elenco della classe " << p.value(o.classe) << "\n";
                return Problemi;
            }
        }
        if (!archivio.assegna_nome(chiave, digitato, studente, errore)) return fallisce(errore);
        err() << "quadrivo-server results: "
              << (consegne == 1 ? QStringLiteral("1 consegna")
                                : QStringLiteral("%1 consegne").arg(consegne))
              << " di \"" << digitato << "\" "
              << (studente.isEmpty()
                      ? QStringLiteral("di nuovo sotto il nome digitato")
                      : QStringLiteral("attribuit%1 a %2")
                            .arg(consegne == 1 ? QStringLiteral("a") : QStringLiteral("e"),
                                 studente))
              << "\n";
    }
    return std::nullopt;
}

int results(const QStringList& argomenti)
{
    QCommandLineParser p;
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Valori separati da virgole, per un foglio di "
                                                "calcolo."));
    p.addOptions({opzione_esiti(), csv, opzione_centrale(), opzione_aula()});
    const OpzioniClasse classe;
    p.addOptions(classe.per_results());
    aggiungi_opzioni_banca(p); // for --questionnaire, read as serve reads it
    if (const auto fine = analizza(p, argomenti, uso, uso, 0)) return *fine;
    if (const auto fine = controlla_opzioni_centrale(p, false)) return *fine;
    if (p.isSet(classe.assegna) && p.isSet(opzione_centrale())) {
        err() << "quadrivo-server results: --assign vale per il file dei risultati dell'aula, non "
                 "con --central\n";
        return Uso;
    }
    ArchivioEsiti archivio;
    QString errore;
    DatiRaccolti dati;
    QString coda_centrale;
    if (p.isSet(opzione_centrale())) {
        // The local queue is worth seeing above all when the central database cannot be read.
        coda_centrale = coda_verso_centrale(p.value(opzione_esiti()));
        if (!leggi_centrale(p.value(opzione_centrale()), p.value(opzione_aula()).trimmed(),
                            dati.esiti, errore)) {
            err() << "quadrivo-server: " << errore << "\n" << coda_centrale;
            return Problemi;
        }
        // The central store keeps no downloads: that check belongs to each classroom.
        QSet<QString> tutti;
        for (const EsitoRegistrato& e : std::as_const(dati.esiti))
            tutti.insert(e.ip_connessione);
        dati.avvisi = da_verificare(dati.esiti, tutti);
    } else {
        QSet<QString> hanno_scaricato;
        ArchivioEsiti::Segno segno;
        if (!archivio.apri(p.value(opzione_esiti()), Sincronia::Completa, true, errore))
            return fallisce(errore);
        if (p.isSet(classe.assegna))
            if (const auto fine = assegna_nomi(p, classe, archivio)) return *fine;
        if (!archivio.leggi_aggiunte(segno, dati.esiti, dati.scartati, dati.scaricamenti, errore) ||
            !archivio.leggi_chi_ha_scaricato(hanno_scaricato, errore) ||
            !archivio.leggi_non_conservati(dati.non_conservati, errore) ||
            !archivio.leggi_nomi_assegnati(dati.nomi_assegnati, errore))
            return fallisce(errore);
        applica_nomi_assegnati(dati.esiti, dati.nomi_assegnati);
        dati.avvisi = da_verificare(dati.esiti, hanno_scaricato);
    }
    QString uscita;
    const int codice = stampa_risultati(p, classe, dati, uscita, errore);
    for (const QString& riga : errore.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        err() << "quadrivo-server results: " << riga << "\n";
    out() << uscita;
    if (!coda_centrale.isEmpty())
        (p.isSet(csv) || p.isSet(QStringLiteral("excel")) ? err() : out()) << coda_centrale;
    return codice;
}

} // namespace

int esegui_comando(const QStringList& argomenti)
{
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
    else if (comando == QStringLiteral("backup"))
        codice = comando_backup(argomenti);
    else if (comando == QStringLiteral("import"))
        codice = importa(argomenti);
    else if (comando == QStringLiteral("convert"))
        codice = comando_convert(argomenti);
    else if (comando == QStringLiteral("export"))
        codice = comando_export(argomenti);
    else if (comando == QStringLiteral("--help") || comando == QStringLiteral("-h") ||
             comando == QStringLiteral("help")) {
        out() << uso;
        codice = Ok;
    } else {
        if (!comando.isEmpty())
            err() << "quadrivo-server: comando sconosciuto: " << comando << "\n\n";
        err() << uso;
    }
    out().flush();
    err().flush();
    return codice;
}
