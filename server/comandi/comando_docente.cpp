/*
 * Runs the teacher's page until it is interrupted. docente() validates the command line, reads the
 * settings once, fills a ConfigurazioneDocente with callbacks and enters the event loop. Through
 * those callbacks the page examines a bank, starts a test, corrects keys and identifies a
 * questionnaire, reusing the readers of the other commands rather than rules of its own. Those
 * readers expect a parsed command line, so the callbacks build one for themselves. The page has
 * its own address and port, distinct from those on which a started test listens for the students.
 */
#include "server/comandi/comando_docente.h"

#include "core/impostazioni.h"
#include "core/protocollo.h"
#include "core/segnali_evento.h"
#include "server/comandi/comandi_classe.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/comando_convert.h"
#include "server/comandi/opzioni.h"
#include "server/comandi/comando_results.h"
#include "server/comandi/privilegi.h"
#include "server/comandi/rettifiche_results.h"
#include "server/comandi/servizio_verifica.h"
#include "server/docente/cartella_docente.h"
#include "server/docente/pagina_docente.h"
#include "server/esiti/identita_verifica.h"
#include "server/pannello/pannello.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>

#include <csignal>

using namespace comando;

namespace {

QCommandLineOption opzione_porta()
{
    return {QStringLiteral("port"),
            QStringLiteral("Porta TCP delle verifiche avviate dalla pagina."), QStringLiteral("N"),
            QString::number(porta_predefinita)};
}
// No default value is declared: docente() begins with all addresses and replaces them only when
// the option is given.
QCommandLineOption opzione_bind()
{
    return {QStringLiteral("bind"),
            QStringLiteral("Indirizzo su cui ascoltare gli studenti (tutti)."),
            QStringLiteral("INDIRIZZO")};
}

QCommandLineOption opzione_apri()
{
    return {QStringLiteral("open"), QStringLiteral("Apre la pagina nel browser.")};
}

// The page in the teacher's browser, once it listens (the Windows launcher asks for it).
void apri_nel_browser(const QString& url)
{
#ifdef Q_OS_WIN
    // `start` is built into cmd, so it cannot be launched directly. It may take its first argument
    // as a window title, which is why one stands before the address.
    QProcess::startDetached(QStringLiteral("cmd"),
                            {QStringLiteral("/c"), QStringLiteral("start"), QString(), url});
#else
    QProcess::startDetached(QStringLiteral("xdg-open"), {url});
#endif
}

// The folder when none is named: beside the program on Windows (where the teacher unpacked it
// and double-clicks the launcher), the current one elsewhere.
QString cartella_predefinita()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath();
#else
    return QDir::currentPath();
#endif
}

// The bank options as the page reads a bank: the questions it cannot carry are skipped and
// named in the report; the page gives the passwords and the time itself.
struct LetturaBanca
{
    // Stands for a command line that nobody typed: the conversion functions read their choices
    // from a parser.
    QCommandLineParser p;
    LetturaBanca()
    {
        p.addOptions(opzioni_banca());
        // parse() takes the first element as the program's name and skips it, so one must be
        // there. The options have to be added before this call, and the name comes from the option
        // itself so that the two cannot drift apart.
        p.parse({QStringLiteral("quadrivo-server"),
                 QStringLiteral("--") + opzione_salta().names().constFirst()});
    }
};

QString media_di(const QString& percorso)
{
    // Writing the pictures and reading the test both go through here, so they agree on the folder.
    return QFileInfo(percorso).dir().filePath(cartella_media_predefinita);
}

// The pictures a Moodle XML bank carries go to the media folder, as convert writes them, so that
// the test served from the page has them; a file there with other bytes stops it.
bool scrivi_media_della_banca(const QCommandLineParser& p, const QString& percorso,
                              const Intestazione& password, int& scritti, QString& errore)
{
    // `scritti` is set only when the pictures were dealt with; the other successful returns leave
    // it alone, so callers start it at 0.
    QByteArray contenuto;
    FormatoBanca formato = FormatoBanca::Questionario;
    if (!leggi_file(percorso, contenuto, errore, massima_dimensione_xml) ||
        !formato_scelto(p, contenuto, percorso, formato))
        return false;
    // Only the XML format carries files, so for the others there is nothing to write.
    if (formato != FormatoBanca::Xml) return true;
    QuestionarioScritto scritto;
    QList<Problema> problemi;
    // The conversion is run just for the files it extracts; the text and the problems are dropped,
    // because the caller reads the bank again.
    QList<FileIncorporato> incorporati;
    // A bank that does not convert is told by the reading that follows.
    if (!converti(p, contenuto, formato, password, scritto, problemi, incorporati)) return true;
    QStringList creati;
    if (!scrivi_incorporati(incorporati, media_di(percorso), creati, errore)) return false;
    // Counts only the new files: examining the same bank a second time gives 0 as long as the
    // pictures are still there.
    scritti = int(creati.size());
    return true;
}

// The answer has two shapes: only "errore" when the bank's pictures could not be dealt with,
// otherwise the four fields at the end, with the problems of the questionnaire told inside
// "rapporto".
QJsonObject esamina(const QString& percorso, const Impostazioni& imp)
{
    LetturaBanca l;
    QString rapporto;
    if (e_una_banca(l.p, percorso)) {
        Intestazione segnaposto;
        // No password has been typed yet at this point, and placeholders are enough to convert the
        // bank and reach its pictures.
        password_della_banca(l.p, false, imp.codice_client, segnaposto);
        int scritti = 0;
        QString errore;
        // Done before leggi_verifica, which is given the same media folder and would otherwise not
        // find the pictures.
        if (!scrivi_media_della_banca(l.p, percorso, segnaposto, scritti, errore))
            return {{QStringLiteral("errore"), in_italiano(errore)}};
        if (scritti > 0)
            rapporto += QStringLiteral("%1 file dal file Moodle XML scritti in %2.\n")
                            .arg(scritti)
                            .arg(cartella_media_predefinita);
    }
    const FileQuestionario f =
        leggi_verifica(l.p, percorso, media_di(percorso), imp.codice_client, false);
    const int domande = int(f.questionario.domande.size());
    rapporto += descrivi_problemi(f);
    rapporto += domande == 1 ? QStringLiteral("1 domanda letta.\n")
                             : QStringLiteral("%1 domande lette.\n").arg(domande);
    // "errori" is true also for a file that could not be read at all, so the page needs to look at
    // one field only.
    return {{QStringLiteral("domande"), domande},
            {QStringLiteral("banca"), e_una_banca(l.p, percorso)},
            {QStringLiteral("errori"), !f.letto || f.questionario.ha_errori()},
            {QStringLiteral("rapporto"), rapporto}};
}

// The checks run from the cheapest to the start of the server itself, and each failure returns
// with `errore` ready to be shown. Apart from `server`, the fields of `v` are filled only once the
// server is running.
bool avvia(const RichiestaAvvio& a, VerificaAvviata& v, const QString& cartella,
           const Impostazioni& imp, const QHostAddress& indirizzo, quint16 porta, QString& errore)
{
    LetturaBanca l;
    const QString percorso = QDir(cartella).filePath(a.banca);
    FileQuestionario f;
    if (e_una_banca(l.p, percorso)) {
        // Each password judged as if typed on the terminal.
        for (const VocePassword& voce : voci_password()) {
            // `campo` is a pointer to a member of the password structure, so one loop covers each
            // password by the same rules; the first one refused ends the start.
            const QString problema =
                problema_password(voce, a.password.*voce.campo, imp.codice_client);
            if (!problema.isEmpty()) {
                errore = problema;
                return false;
            }
        }
        int scritti = 0;
        if (!scrivi_media_della_banca(l.p, percorso, a.password, scritti, errore)) {
            errore = in_italiano(errore);
            return false;
        }
        // The typed passwords are used only for a bank. A file that is already a questionnaire
        // takes the other branch, where the page's passwords are not looked at.
        f = leggi_verifica(l.p, percorso, media_di(percorso), imp.codice_client, a.password);
    } else {
        f = leggi_verifica(l.p, percorso, media_di(percorso), imp.codice_client, false);
    }
    if (!f.letto || f.questionario.ha_errori()) {
        errore = QStringLiteral("il questionario ha errori:\n") + descrivi_problemi(f);
        return false;
    }
    // The results file is named after the bank and lies in the same folder, so the name chosen for
    // the test decides where its results go.
    const QString esiti = QDir(cartella).filePath(nome_esiti_per(a.banca));
    ConfigurazioneServer config =
        configurazione_servizio(imp, f, esiti, false, Sincronia::Completa, 16);
    // The class list's time allowances: the one typed in the page, else the one kept beside the
    // results; a line that cannot be read stops the start, as it stops serve.
    ElencoClasse elenco;
    // A list typed in the page wins even when a file exists, and one made only of blanks counts as
    // not typed. The file is tested for existence first, so its absence is not an error: the list
    // stays empty and nobody gets extra time.
    if (!a.elenco.trimmed().isEmpty()) {
        elenco = leggi_elenco_classe(a.elenco);
    } else if (QFileInfo(file_elenco(esiti)).isFile() &&
               !leggi_file_elenco_classe(file_elenco(esiti), elenco, errore)) {
        return false;
    }
    // A list can be read and still contain lines that were not understood, so this holds for both
    // sources. Starting anyway would leave a student without the time allowed.
    if (!elenco.errori.isEmpty()) {
        errore = QStringLiteral("l'elenco della classe ha righe da correggere: ") +
                 elenco.errori.join(QStringLiteral("; "));
        return false;
    }
    config.tempo_extra = elenco.tempo_extra;
    QString avviso;
    // The notice and the error are separate: a notice can come with a server that started, and
    // goes to the terminal without stopping anything.
    v.server = avvia_servizio(config, indirizzo, porta, avviso, errore);
    if (!avviso.isEmpty()) err() << "quadrivo-server: " << avviso << "\n";
    if (!v.server) {
        errore = in_italiano(errore);
        return false;
    }
    // Taken from `config`, the same data the server was started with.
    v.percorso_esiti = esiti;
    v.nome_questionario = config.nome_questionario;
    v.numero_domande = int(config.questionario.domande.size());
    v.testi = testi_domande(config.questionario);
    err() << "quadrivo-server: verifica avviata dalla pagina: " << a.banca << "; risultati in "
          << esiti << "; indirizzo del server da scrivere nel client: "
          << v.server->indirizzi_per_gli_studenti().join(QStringLiteral(" oppure ")) << "\n";
    err().flush();
    return true;
}

// The keys of a results file of the folder corrected from the page: the questionnaire found as
// `results --regrade` finds it with no option but the results file.
bool rettifica_dalla_pagina(const QString& percorso, const QStringList& valori,
                            const QString& motivo, bool conferma, const QString& chi,
                            AnteprimaRettifiche& a, QString& errore)
{
    // The store is opened for this request and closed on return. `conferma` is handed on to
    // rettifiche_su_archivio together with `a`, which receives the preview for the page.
    ArchivioEsiti archivio;
    QList<EsitoRegistrato> esiti;
    if (!archivio.apri(percorso, Sincronia::Completa, true, errore) ||
        !archivio.leggi_esiti(esiti, errore))
        return false;
    // The options are those of the results command, so that domande_dei_risultati can query each
    // of them; all but the results file keep the state of an option not given.
    QCommandLineParser p;
    p.addOptions(comando_results().opzioni);
    if (!p.parse({QStringLiteral("quadrivo-server"), QStringLiteral("--%1").arg(
                                                          opzione_esiti().names().constFirst()),
                  percorso})) {
        errore = p.errorText();
        return false;
    }
    const OpzioniClasse classe;
    QList<DatiDomanda> domande;
    QString impronta;
    // The second call needs the questions and the fingerprint that the first one fills in, so &&
    // is also the order of work: without the questionnaire no key is touched.
    return domande_dei_risultati(p, classe, archivio, esiti, domande, impronta, errore) &&
           rettifiche_su_archivio(archivio, domande, impronta, valori, motivo, chi, chi, conferma,
                                  a, errore);
}

// Mistakes on the command line return Uso before the page listens; afterwards the exit code is
// that of the event loop.
int docente(const QCommandLineParser& p)
{
    const OpzioniClasse classe;
    if (p.positionalArguments().size() > 1) {
        err() << "quadrivo-server docente: una sola cartella\n\n" << uso_breve(comando_docente());
        return Uso;
    }
    // Made absolute once, so that the paths built from it later do not depend on the current
    // folder.
    const QString cartella =
        QDir(p.positionalArguments().value(0, cartella_predefinita())).absolutePath();
    if (!QFileInfo(cartella).isDir())
        return fallisce(
            QStringLiteral("la cartella %1 non esiste").arg(QDir::toNativeSeparators(cartella)),
            Uso);
    bool ok = false;
    // Read as a wider number so that the range can be checked: 70000 narrowed at once to 16 bits
    // would become 4464 and pass unnoticed. Text and negative numbers fail in toUInt.
    const uint numero_porta = p.value(opzione_porta()).toUInt(&ok);
    if (!ok || numero_porta > 65535) {
        err() << "quadrivo-server docente: porta non valida: " << p.value(opzione_porta()) << "\n";
        return Uso;
    }
    QHostAddress indirizzo(QHostAddress::Any);
    if (p.isSet(opzione_bind())) {
        const QString b = p.value(opzione_bind());
        // QHostAddress reads only numeric addresses and does not resolve names, so localhost is
        // handled by hand; any other name gives a null address and is refused.
        indirizzo = b == QStringLiteral("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                     : QHostAddress(b);
        if (indirizzo.isNull()) {
            err() << "quadrivo-server docente: indirizzo non valido: " << b << "\n";
            return Uso;
        }
    }
    Impostazioni imp;
    QString errore;
    // When no settings file is named, quadrivo.ini is looked for in the folder of the tests and
    // not in the current one. The second argument tells the reader which of the two cases it is.
    if (!leggi_impostazioni_esistenti(p.isSet(opzione_impostazioni())
                                          ? p.value(opzione_impostazioni())
                                          : QDir(cartella).filePath(QStringLiteral("quadrivo.ini")),
                                      p.isSet(opzione_impostazioni()), imp, errore))
        return fallisce(errore, Uso);

    ConfigurazioneDocente c;
    c.cartella = cartella;
    c.impostazioni = imp;
    // Without --panel the configuration keeps its own address and port, and no token is made.
    if (p.isSet(classe.pannello)) {
        if (!indirizzo_pannello(p, classe, c.indirizzo, c.porta, errore))
            return fallisce(errore, Uso);
        // Reachable from the classroom: only with the token printed here.
        if (!c.indirizzo.isLoopback()) c.token = Pannello::nuovo_token();
    }
    // The range was checked above, so the conversion keeps the value.
    const quint16 porta = quint16(numero_porta);
    // The callbacks capture by value, so each has its own copy of the settings read at startup; a
    // change to the settings file takes effect at the next start.
    c.esamina = [imp](const QString& percorso) { return esamina(percorso, imp); };
    c.avvia = [imp, cartella, indirizzo, porta](const RichiestaAvvio& a, VerificaAvviata& v,
                                                QString& e) {
        return avvia(a, v, cartella, imp, indirizzo, porta, e);
    };
    c.rettifica = [](const QString& percorso, const QStringList& valori, const QString& motivo,
                     bool conferma, const QString& chi, AnteprimaRettifiche& a, QString& e) {
        return rettifica_dalla_pagina(percorso, valori, motivo, conferma, chi, a, e);
    };
    // `numero` is set even when the reading fails; the list of texts is then empty.
    c.testi = [imp](const QString& percorso, int& numero) {
        LetturaBanca l;
        const FileQuestionario f =
            leggi_verifica(l.p, percorso, QString(), imp.codice_client, false);
        numero = int(f.questionario.domande.size());
        return f.letto ? testi_domande(f.questionario) : QList<TestoDomanda>();
    };
    // The identity is computed from the questionnaire, and in a bank the passwords are part of its
    // text. The delivery password received replaces its placeholder, while the others remain as
    // password_della_banca set them.
    c.identita = [imp](const QString& percorso, const QString& pwd, IdentitaVerifica& v,
                       QString& e) {
        LetturaBanca l;
        Intestazione in;
        password_della_banca(l.p, false, imp.codice_client, in);
        in.pwd_consegna = pwd;
        const FileQuestionario f = leggi_verifica(l.p, percorso, QString(), imp.codice_client, in);
        // The test is on what the identity needs, a text and its questions, not on whether the
        // questionnaire has errors.
        if (f.questionario.testo.isEmpty() || f.questionario.domande.isEmpty()) {
            e = QStringLiteral("il questionario %1 ha errori").arg(QFileInfo(percorso).fileName());
            return false;
        }
        v = identita_di(f.questionario, QFileInfo(percorso).fileName());
        return true;
    };

    // Port 100 may need the capability when a test is started, at any time.
    usa_permesso_porta();
    // The signals become events of the loop, so Ctrl+C makes exec() return and the page is stopped
    // in order by the lines that follow it. With the default handling the process would end before
    // ferma() is called.
    segnali_come_eventi(QCoreApplication::instance(), {SIGINT, SIGTERM},
                        [](int) { QCoreApplication::quit(); });
    PaginaDocente pagina(c);
    // Returns the port actually in use, with 0 for failure; the address printed below is built
    // from this and not from the port requested.
    const quint16 in_ascolto = pagina.ascolta(&errore);
    if (in_ascolto == 0) return fallisce(errore);
    // "All addresses" is somewhere to listen, not something a browser can open, so the local
    // address is shown. An IPv6 address goes in brackets to keep its colons apart from the port:
    // ::1 on port 8080 becomes [::1]:8080.
    const QString host = c.indirizzo == QHostAddress::Any || c.indirizzo == QHostAddress::AnyIPv4
                             ? QStringLiteral("127.0.0.1")
                         : c.indirizzo.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(c.indirizzo.toString())
                             : c.indirizzo.toString();
    err() << "quadrivo-server: cartella delle verifiche: " << QDir::toNativeSeparators(cartella)
          << "\n";
    // With a token the path is the token between two slashes, so the printed address is what lets
    // the teacher in; without one it is a single slash.
    const QString url =
        QStringLiteral("http://%1:%2%3")
            .arg(host)
            .arg(in_ascolto)
            .arg(c.token.isEmpty() ? QStringLiteral("/") : QStringLiteral("/%1/").arg(c.token));
    err() << "quadrivo-server: pagina del docente: " << url << "\n";
    // Only now that the page is listening, so that the browser finds it. The address has already
    // been printed for whoever opens it by hand.
    if (p.isSet(opzione_apri())) apri_nel_browser(url);
    err() << "quadrivo-server: Ctrl+C per fermare\n";
    err().flush();
    const int codice = QCoreApplication::exec();
    // ferma() runs after the loop has ended and may return a message, which is printed before the
    // final line.
    const QString fermata = pagina.ferma();
    if (!fermata.isEmpty()) err() << "quadrivo-server: " << fermata << "\n";
    err() << "quadrivo-server: fermato\n";
    return codice;
}

} // namespace

Comando comando_docente()
{
    // docente() builds its own OpzioniClasse; the two objects work together because the parser
    // finds an option by its names.
    const OpzioniClasse classe;
    Comando c;
    c.nome = QStringLiteral("docente");
    c.argomenti = QStringLiteral("[CARTELLA]");
    c.descrizione =
        QStringLiteral("la pagina del docente: prepara, avvia, segue e legge le verifiche");
    c.spiegazione = QStringLiteral(
        "La pagina elenca le verifiche di CARTELLA (predefinita: la cartella corrente; su "
        "Windows quella del programma), avvia una nuova verifica sulla porta --port e ne "
        "mostra la classe dal vivo; per ogni verifica dà i fogli di calcolo, attribuisce i nomi "
        "digitati male, importa i file .esito e scarica una copia dei risultati.\n"
        "Senza --panel la pagina è solo su 127.0.0.1; con --panel aperta alla rete vuole il "
        "codice stampato all'avvio.\n");
    c.opzioni = QList<QCommandLineOption>{classe.pannello, opzione_porta(), opzione_bind(),
                                          opzione_impostazioni(), opzione_apri()};
    // The folder is optional, so the number of arguments is 0 or 1 and docente() checks it itself.
    c.posizionali = -1;
    c.esegui = docente;
    return c;
}
