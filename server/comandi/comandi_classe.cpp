/*
 * Turns the class options of the command line into printed results or a running teacher's page.
 * `OpzioniClasse::leggi` reads the marking scale and the class list for both uses, so the same
 * mistakes are refused in both. `stampa_risultati` then picks one report and returns it as text,
 * while `avvia_pannello` fills a configuration with data and callbacks into the server and starts
 * listening. Nothing is printed here: text, warnings and errors go back through the reference
 * parameters.
 */
#include "server/comandi/comandi_classe.h"

#include "core/impostazioni.h"
#include "server/comandi/comandi_conversione.h"
#include "server/comandi/opzioni.h"
#include "server/docente/operazioni_esiti.h"
#include "server/comandi/rettifiche_results.h"
#include "server/esiti/uscita_centrale.h"
#include "server/pannello/pannello.h"
#include "server/questionario/file_questionario.h"
#include "server/servizio/server_quadrivo.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>

#include <memory>

namespace {

// `valore` is overwritten even on failure, with 0, so it counts only after a true result. A
// thousands separator is not understood: `1.000,5` becomes `1.000.5` and is refused.
bool numero(const QString& testo, double& valore)
{
    bool ok = false;
    QString t = testo.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.')); // 0,5 as an Italian teacher writes it
    valore = t.toDouble(&ok);
    return ok;
}

// The questionnaire for the texts of the questions: the one named, or the one the results were
// collected with when it is still beside the results or in the current folder.
QList<TestoDomanda> testi_per_results(const QCommandLineParser& p, const OpzioniClasse& o,
                                      const DatiRaccolti& dati, int& numero_domande,
                                      QString& avviso)
{
    // A file named with the option is the only candidate. Otherwise the name comes from the last
    // result, without its folder, and is looked for beside the results and then in the current
    // folder. With no results and no option the list stays empty and the warning below is given.
    QStringList candidati;
    if (p.isSet(o.questionario)) {
        candidati.append(p.value(o.questionario));
    } else if (!dati.esiti.isEmpty()) {
        const QString nome = QFileInfo(dati.esiti.constLast().questionario).fileName();
        const QString risultati = p.value(comando::opzione_esiti());
        candidati = {QFileInfo(risultati).dir().filePath(nome), nome};
    }
    for (const QString& c : std::as_const(candidati)) {
        if (!QFileInfo(c).isFile()) continue;
        // Through the same reading as serve: a GIFT, Aiken or CSV bank gives its texts too.
        const FileQuestionario f =
            leggi_verifica(p, c, QString(), Impostazioni{}.codice_client, false);
        // A candidate that gives no questions is passed over for the next one. Errors in the
        // questionnaire do not matter here, since only its texts are wanted.
        if (!f.letto || f.questionario.domande.isEmpty()) continue;
        numero_domande = int(f.questionario.domande.size());
        return testi_domande(f.questionario);
    }
    // Missing texts are a warning and not a failure: the report is still made, with
    // `numero_domande` left as the caller set it.
    avviso = p.isSet(o.questionario)
                 ? QStringLiteral("non riesco a leggere il questionario %1: le domande sono "
                                  "senza testo")
                       .arg(p.value(o.questionario))
                 : QStringLiteral("questionario non trovato: le domande sono senza testo "
                                  "(indicalo con --questionnaire)");
    return {};
}

} // namespace

// `avvia_pannello` takes an empty function as a failure, explained in `errore`.
CaricaDati caricatore_incrementale(const QString& percorso, QString& errore)
{
    return caricatore_esiti(percorso, errore);
}

// On failure `viste.scala` may be partly filled, so the caller must drop it. `elenco` stays unset
// when no class list is asked for.
bool OpzioniClasse::leggi(const QCommandLineParser& p, OpzioniViste& viste,
                          std::optional<ElencoClasse>& elenco, QString& errore) const
{
    if (!numero(p.value(voto_massimo), viste.scala.massimo) ||
        !numero(p.value(voto_minimo), viste.scala.minimo) ||
        !numero(p.value(passo), viste.scala.passo)) {
        errore = QStringLiteral("--mark-max, --mark-min e --mark-step vogliono un numero");
        return false;
    }
    // Checks the three numbers together, once each is known to be a number; an empty text means
    // that the scale is good.
    if (const QString e = viste.scala.controlla(); !e.isEmpty()) {
        errore = e;
        return false;
    }
    if (p.isSet(classe)) {
        // Read into a local first, so that a list that failed halfway never reaches the caller.
        ElencoClasse e;
        if (!leggi_file_elenco_classe(p.value(classe), e, errore)) return false;
        elenco = e;
    }
    return true;
}

// Returns 2 for wrong options and 0 otherwise. `errore` also collects warnings when the result is
// 0, so the caller has to show it in both cases.
int stampa_risultati(const QCommandLineParser& p, const OpzioniClasse& o, const DatiRaccolti& dati,
                     QString& uscita, QString& errore)
{
    OpzioniViste viste;
    std::optional<ElencoClasse> elenco;
    if (!o.leggi(p, viste, elenco, errore)) return 2;
    viste.excel = p.isSet(o.excel);
    if (elenco)
        for (const QString& a : std::as_const(elenco->avvisi))
            errore += QStringLiteral("avviso: elenco della classe, %1\n").arg(a);
    // The Excel option implies CSV, so it works without `--csv`.
    const bool csv = p.isSet(QStringLiteral("csv")) || viste.excel;
    // The report by question comes first: with a class list as well, the list adds only its
    // warnings.
    if (p.isSet(o.domande)) {
        int numero_domande = 0;
        QString avviso;
        const QList<TestoDomanda> testi = testi_per_results(p, o, dati, numero_domande, avviso);
        if (!avviso.isEmpty()) errore += QStringLiteral("avviso: %1\n").arg(avviso);
        const RapportoDomande r =
            rapporto_domande(dati.esiti, numero_domande, testi, dati.rettifiche);
        uscita = csv ? csv_domande(r, viste) : tabella_domande(r);
        return 0;
    }
    if (elenco) {
        const SituazioneClasse s = situazione_classe(*elenco, dati.esiti, dati.scaricamenti);
        uscita = csv ? csv_classe(s, dati.esiti, viste) : tabella_classe(s, dati, viste);
    } else {
        uscita =
            csv ? csv_risultati(dati.esiti, viste, dati.avvisi) : tabella_risultati(dati, viste);
    }
    return 0;
}

// `indirizzo` is left alone when the option gives only a port, so the caller's default holds.
// `porta` is set only on success.
bool indirizzo_pannello(const QCommandLineParser& p, const OpzioniClasse& o,
                        QHostAddress& indirizzo, quint16& porta, QString& errore)
{
    const QString valore = p.value(o.pannello);
    // The last colon separates the port, so the colons inside an IPv6 address stay with the
    // address. `localhost:8080` gives `localhost` and 8080; for `8080` the search returns -1, and
    // `mid(0)` takes the whole text as the port.
    const qsizetype due_punti = valore.lastIndexOf(QLatin1Char(':'));
    const QString testo_indirizzo = due_punti < 0 ? QString() : valore.left(due_punti);
    bool ok = false;
    const uint numero = valore.mid(due_punti + 1).toUInt(&ok);
    if (!ok || numero > 65535) {
        errore = QStringLiteral("--panel vuole [INDIRIZZO:]PORTA, per esempio --panel 8080");
        return false;
    }
    if (!testo_indirizzo.isEmpty()) {
        indirizzo = testo_indirizzo == QStringLiteral("localhost")
                        ? QHostAddress(QHostAddress::LocalHost)
                        : QHostAddress(testo_indirizzo);
        if (indirizzo.isNull()) {
            errore = QStringLiteral("--panel: indirizzo non valido: %1").arg(testo_indirizzo);
            return false;
        }
    }
    porta = quint16(numero);
    return true;
}

// A null result has two meanings: with `errore` empty the panel was not asked for, otherwise it
// could not start. The callbacks hold references to `server`, which must therefore outlive the
// panel.
std::unique_ptr<Pannello> avvia_pannello(const QCommandLineParser& p, const OpzioniClasse& o,
                                         ServerQuadrivo& server, const ConfigurazioneServer& config,
                                         QString& avviso, QString& errore)
{
    ConfigurazionePannello c;
    // Read before looking at the panel option, so a wrong scale or class list is reported even
    // when no panel is wanted.
    if (!o.leggi(p, c.viste, c.elenco, errore)) return nullptr;
    if (c.elenco)
        for (const QString& a : std::as_const(c.elenco->avvisi))
            avviso += QStringLiteral("avviso: elenco della classe, %1\n").arg(a);
    if (!p.isSet(o.pannello)) return nullptr;

    if (!indirizzo_pannello(p, o, c.indirizzo, c.porta, errore)) return nullptr;
    // Reachable from the classroom: only with the token printed here.
    if (!c.indirizzo.isLoopback()) c.token = Pannello::nuovo_token();
    c.numero_domande = int(config.questionario.domande.size());
    c.testi = testi_domande(config.questionario);
    c.nome_questionario = config.nome_questionario;
    c.indirizzi_studenti = server.indirizzi_per_gli_studenti();
    c.carica = caricatore_incrementale(config.percorso_esiti, errore);
    if (!c.carica) return nullptr;
    c.pc = &server.pc();
    c.ora_pc = [&server] { return server.orologio_ms(); };
    c.termina_per_tutti = [&server](const QString& chi) { server.termina_per_tutti(chi); };
    c.aggiungi_tempo = [&server](const QString& pc, int secondi, const QString& chi) {
        return server.aggiungi_tempo(pc, secondi, chi);
    };
    c.termina_uno = [&server](const QString& pc, const QString& chi) {
        return server.termina_uno(pc, chi);
    };
    // The corrections of the keys, on a connection of their own to the results file, opened now:
    // a server started as root gives up its rights before the first request.
    auto archivio = std::make_shared<ArchivioEsiti>();
    // The store is shared because the callback below captures it by value: it stays open as long
    // as a copy of that callback exists.
    if (!archivio->apri(config.percorso_esiti, Sincronia::Completa, true, errore)) return nullptr;
    // Path, questions and `impronta` are copied into the callback, which therefore does not depend
    // on `config` after this function returns.
    c.rettifica = [archivio, percorso = config.percorso_esiti,
                   domande = config.questionario.domande,
                   impronta = descrivi_questionario(config.questionario).impronta](
                      const QStringList& valori, const QString& motivo, bool conferma,
                      const QString& chi, AnteprimaRettifiche& a, QString& e) {
        // The corrections are reached only if the first check succeeds; when it fails, the `&&`
        // stops there and `e` is left to explain.
        return stesso_questionario(*archivio, impronta, percorso, e) &&
               rettifiche_su_archivio(*archivio, domande, impronta, valori, motivo, chi, chi,
                                      conferma, a, e);
    };

    auto pannello = std::make_unique<Pannello>(c);
    // On failure the `unique_ptr` destroys the panel on the way out.
    const quint16 in_ascolto = pannello->ascolta(&errore);
    if (in_ascolto == 0) return nullptr;
    // Captures a plain pointer, which is sound because the panel is also the context object of
    // both connections: Qt drops them when it is destroyed.
    const auto invalida = [p = pannello.get()] { p->invalida(); };
    QObject::connect(&server, &ServerQuadrivo::esito_registrato, pannello.get(), invalida);
    QObject::connect(&server, &ServerQuadrivo::messaggio_scartato, pannello.get(), invalida);

    QStringList host;
    // Listening on all interfaces gives no single address to show, so each IPv4 address of the
    // machine gets its own line, loopback included.
    if (c.indirizzo == QHostAddress::Any || c.indirizzo == QHostAddress::AnyIPv4) {
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) host.append(a.toString());
    } else {
        // A URL needs brackets around an IPv6 address, or its colons would be confused with the
        // one before the port.
        host.append(c.indirizzo.protocol() == QAbstractSocket::IPv6Protocol
                        ? QStringLiteral("[%1]").arg(c.indirizzo.toString())
                        : c.indirizzo.toString());
    }
    // The token is the first part of the path; on a loopback address it is empty and the page is
    // at `/`.
    const QString coda =
        c.token.isEmpty() ? QStringLiteral("/") : QStringLiteral("/%1/").arg(c.token);
    // Uses the port that `ascolta` returned, not the one asked for.
    for (const QString& h : std::as_const(host))
        avviso +=
            QStringLiteral("pagina del docente: http://%1:%2%3\n").arg(h).arg(in_ascolto).arg(coda);
    return pannello;
}
