/*
 * Serves the teacher's page over HTTP and runs at most one test at a time. handleRequest checks
 * the token and strips it from the path; gestisci then answers for the folder and hands
 * "/verifica/NAME/..." to gestisci_verifica, which answers for one results file. The running test
 * lives in in_corso_ and file_in_corso_, and the views already built in pannelli_, by file name. A
 * change to a file must invalidate or erase its panel, and a live panel must go before the server
 * it points to.
 */
#include "server/docente/pagina_docente.h"

#include "core/protocollo.h"
#include "core/testo_sicuro.h"
#include "server/docente/cartella_docente.h"
#include "server/docente/operazioni_esiti.h"
#include "server/pannello/richieste.h"
#include "server/pannello/server_limitato.h"
#include "server/questionario/file_questionario.h"
#include "server/servizio/indirizzo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace {

using Stato = QHttpServerResponder::StatusCode;


// The bounds of the requests that carry a file, by what they carry.
constexpr qsizetype massimo_importa = 64 * 1024;  // a rescue file is at most 8 KB
// Also the bound for esamina, avvia and ferma, because avvia carries a class list in its body.
constexpr qsizetype massimo_elenco = 256 * 1024;  // a class list
// Also decides whether an order is passed on to the panel at all.
constexpr qsizetype massimo_semplice = 16 * 1024; // the other orders

QByteArray risorsa(const QString& nome)
{
    // A resource that cannot be opened gives empty bytes, which are then served as an empty
    // answer.
    QFile f(nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An order that changes something comes only from the page itself, checked as on the live page.
bool dalla_pagina(const QHttpServerRequest& request, const QString& azione)
{
    return Pannello::dalla_pagina(request, azione.toLatin1());
}

QJsonObject errore_json(const QString& testo)
{
    return {{QStringLiteral("errore"), testo}};
}

QJsonObject messaggio_json(const QString& testo)
{
    return {{QStringLiteral("messaggio"), testo}};
}

void scrivi_json(QHttpServerResponder& r, const QJsonObject& o, int stato = 200)
{
    // Never stored by the browser: the answers describe files that may change between two
    // requests.
    r.write(QJsonDocument(o).toJson(QJsonDocument::Compact),
            {{"Content-Type", "application/json"},
             {"Cache-Control", "no-store"},
             {"X-Content-Type-Options", "nosniff"}},
            static_cast<Stato>(stato));
}

void scarica(QHttpServerResponder& r, const QByteArray& contenuto, const QByteArray& tipo,
             const QString& nome)
{
    // The name is the folder's own (a plain name); only its ASCII form goes in the header.
    QByteArray ascii;
    // Spaces, quotes, control characters and whatever is outside ASCII become "_", so the name
    // cannot end the quoted header value early: "prova è.csv" gives "prova__.csv".
    for (const QChar c : nome)
        ascii += c.unicode() > 32 && c.unicode() < 127 && c != QLatin1Char('"') ? char(c.unicode())
                                                                                : '_';
    r.write(contenuto, {{"Content-Type", tipo},
                        {"Content-Disposition", "attachment; filename=\"" + ascii + "\""},
                        {"Cache-Control", "no-store"},
                        {"X-Content-Type-Options", "nosniff"}});
}

bool numero(const QJsonValue& v, double& valore)
{
    // The page may send a number or the text of a field. Text may use the Italian comma: "7,5"
    // gives 7.5. A missing or empty value fails.
    if (v.isDouble()) {
        valore = v.toDouble();
        return true;
    }
    bool ok = false;
    valore = v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok;
}

QString testo_consegne(int n)
{
    return n == 1 ? QStringLiteral("1 consegna") : QStringLiteral("%1 consegne").arg(n);
}

} // namespace

PaginaDocente::PaginaDocente(ConfigurazioneDocente configurazione, QObject* parent)
    : QAbstractHttpServer(parent), config_(std::move(configurazione))
{
}

PaginaDocente::~PaginaDocente()
{
    // A test still running is closed while the panels and the configuration are still there.
    ferma();
}

quint16 PaginaDocente::ascolta(QString* errore)
{
    auto* s = new ServerLimitato(config_.attesa_ms, config_.massimo_caricamento + 64 * 1024,
                                  config_.massimo_connessioni, this);
    // On failure the listener is deleted and 0 is returned; ascoltatore_ is set only for one that
    // really listens.
    if (!s->listen(config_.indirizzo, config_.porta)) {
        if (errore)
            *errore = QStringLiteral("la pagina non può ascoltare su %1 porta %2: %3")
                          .arg(config_.indirizzo.toString())
                          .arg(config_.porta)
                          .arg(s->errorString());
        delete s;
        return 0;
    }
    ascoltatore_ = s;
    bind(s);
    // The port really in use, which differs from the configured one when that is 0 and the system
    // chooses.
    return s->serverPort();
}

QString PaginaDocente::ferma()
{
    // Does nothing when no test is running, so the destructor may call it at any time.
    if (!in_corso_.server) return {};
    // Every result acknowledged is committed before the server goes.
    in_corso_.server->chiudi();
    // The live panel holds a plain pointer to the server, so it must be erased before the next
    // line lets the server go. The next request for this file builds a panel that reads the
    // archive alone.
    pannelli_.erase(file_in_corso_);
    in_corso_ = VerificaAvviata();
    // The name is taken out and cleared in one step, because the message still needs it.
    const QString file = std::exchange(file_in_corso_, QString());
    return QStringLiteral("Verifica fermata: i risultati confermati sono in %1.").arg(file);
}

QString PaginaDocente::percorso(const QString& file) const
{
    // Only joins the two: the name must have passed nome_semplice before the path is used.
    return QDir(config_.cartella).filePath(file);
}

bool PaginaDocente::autorizzato(const QHttpServerRequest& request) const
{
    // Without a configured token every request is let in. Otherwise the token may be the first
    // part of the path, the "token" query item or a header: for "/abc/verifiche" the part compared
    // is "abc".
    if (config_.token.isEmpty()) return true;
    const QByteArray atteso = config_.token.toLatin1();
    if (uguali_a_tempo_costante(request.url().path().section(QLatin1Char('/'), 1, 1).toLatin1(),
                                atteso))
        return true;
    // The header, when present, takes the place of the query item. The comparison takes the same
    // time wherever the two texts differ.
    QByteArray dato = request.query().queryItemValue(QStringLiteral("token")).toLatin1();
    if (const QByteArray h = intestazione(request, "X-Quadrivo-Token"); !h.isEmpty()) dato = h;
    return uguali_a_tempo_costante(dato, atteso);
}

bool PaginaDocente::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder r = makeResponder(request, socket);
    if (!autorizzato(request)) {
        r.write(QByteArray(), {{"Content-Length", "0"}, {"Cache-Control", "no-store"}},
                Stato::Forbidden);
        // True tells Qt that the request has been answered, also when it was refused.
        return true;
    }
    QString percorso = request.url().path();
    if (!config_.token.isEmpty()) {
        const QString primo = percorso.section(QLatin1Char('/'), 1, 1);
        const bool nel_percorso =
            uguali_a_tempo_costante(primo.toLatin1(), config_.token.toLatin1());
        // Takes off the slash and the token: "/abc/verifiche" becomes "/verifiche", and a bare
        // "/abc" becomes empty and is redirected to "/abc/" below. The rest of the class then
        // never sees the token.
        if (nel_percorso) percorso = percorso.mid(1 + primo.size());
        // The pages are served under /TOKEN/ only: their relative requests then carry it.
        if (percorso.isEmpty() || (!nel_percorso && (percorso == QStringLiteral("/") ||
                                                     percorso.endsWith(QLatin1Char('/'))))) {
            r.write(QByteArray(),
                    {{"Location", "/" + config_.token.toLatin1() + "/"},
                     {"Content-Length", "0"},
                     {"Cache-Control", "no-store"}},
                    Stato::SeeOther);
            return true;
        }
    }
    gestisci(request, percorso, r);
    return true;
}

void PaginaDocente::gestisci(const QHttpServerRequest& request, const QString& percorso,
                             QHttpServerResponder& r)
{
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    if (percorso.startsWith(QStringLiteral("/verifica/"))) {
        // 10 is the length of "/verifica/"; what follows is the file name, a slash and the rest.
        const QString dopo = percorso.mid(10);
        const qsizetype barra = dopo.indexOf(QLatin1Char('/'));
        // Without the final slash the page's relative addresses would resolve one level too high.
        // The redirect is itself relative, so a token in front is kept, and the name is encoded
        // again because the path was read decoded.
        if (barra < 0) {
            r.write(QByteArray(),
                    {{"Location", QUrl::toPercentEncoding(dopo) + "/"}, {"Content-Length", "0"}},
                    Stato::SeeOther);
            return;
        }
        gestisci_verifica(request, dopo.left(barra), dopo.mid(barra + 1), r);
        return;
    }
    // Nothing from outside: the page works in a classroom without internet.
    const QByteArray sicurezza = "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'";
    // "no-cache" lets the browser keep the page but makes it ask again before using it.
    const auto statico = [&](const QString& nome, const QByteArray& tipo) {
        r.write(risorsa(nome), {{"Content-Type", tipo},
                                {"Cache-Control", "no-cache"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Content-Security-Policy", sicurezza}});
    };
    if (post) {
        const QString azione = percorso.mid(1);
        static const QStringList azioni{QStringLiteral("esamina"), QStringLiteral("carica"),
                                        QStringLiteral("avvia"), QStringLiteral("ferma")};
        // The checks go from cheap to costly: known order, origin, size, and only then is the JSON
        // parsed.
        if (!azioni.contains(azione)) {
            scrivi_json(r, errore_json(QStringLiteral("richiesta sconosciuta")), 404);
            return;
        }
        if (!dalla_pagina(request, azione)) {
            scrivi_json(r,
                        errore_json(QStringLiteral("richiesta rifiutata: non viene da questa "
                                                   "pagina")),
                        403);
            return;
        }
        // Base64 turns 3 bytes into 4 characters, so the body of an upload may be a third longer
        // than the file; the 4096 bytes leave room for the JSON around it. carica measures the
        // decoded file again.
        const qsizetype limite = azione == QStringLiteral("carica")
                                     ? config_.massimo_caricamento * 4 / 3 + 4096
                                     : massimo_elenco;
        if (request.body().size() > limite) {
            scrivi_json(r, errore_json(QStringLiteral("richiesta troppo grande")), 413);
            return;
        }
        // A body that is not a JSON object gives an empty one. Its fields then read as empty text,
        // and esamina, carica and avvia refuse the missing name; ferma needs no field.
        const QJsonObject o = QJsonDocument::fromJson(request.body()).object();
        int stato = 200;
        QJsonObject risposta;
        if (azione == QStringLiteral("esamina"))
            risposta = esamina(o, stato);
        else if (azione == QStringLiteral("carica"))
            risposta = carica(o, stato);
        else if (azione == QStringLiteral("avvia"))
            risposta = avvia(o, stato);
        else if (in_corso_.server)
            risposta = messaggio_json(ferma());
        else
            risposta = messaggio_json(QStringLiteral("Nessuna verifica in corso."));
        scrivi_json(r, risposta, stato);
        return;
    }
    // POST was answered above, so what is left besides GET is refused with the list of allowed
    // methods.
    if (request.method() != QHttpServerRequest::Method::Get) {
        r.write(QByteArray(), {{"Content-Length", "0"}, {"Allow", "GET, POST"}},
                Stato::MethodNotAllowed);
        return;
    }
    if (percorso == QStringLiteral("/") || percorso == QStringLiteral("/index.html"))
        statico(QStringLiteral(":/docente/docente.html"), "text/html; charset=utf-8");
    else if (percorso == QStringLiteral("/docente.css"))
        statico(QStringLiteral(":/docente/docente.css"), "text/css; charset=utf-8");
    else if (percorso == QStringLiteral("/docente.js"))
        statico(QStringLiteral(":/docente/docente.js"), "text/javascript; charset=utf-8");
    else if (percorso == QStringLiteral("/verifiche"))
        scrivi_json(r, elenco_verifiche());
    else
        r.write(QByteArray("pagina non trovata"), "text/plain; charset=utf-8", Stato::NotFound);
}

QJsonObject PaginaDocente::elenco_verifiche()
{
    QStringList errori;
    QJsonArray verifiche;
    // The folder is read again at each request, so a file copied in by hand appears without a
    // restart. With no test running file_in_corso_ is empty and matches no entry.
    for (const VoceVerifica& v : verifiche_della_cartella(config_.cartella, errori))
        verifiche.append(QJsonObject{
            {QStringLiteral("file"), v.file},
            {QStringLiteral("questionario"), v.questionario},
            {QStringLiteral("titolo"), testo_visibile(v.titolo)},
            {QStringLiteral("data"), v.data.toString(QStringLiteral("dd/MM/yyyy HH:mm"))},
            {QStringLiteral("consegne"), v.consegne},
            {QStringLiteral("in_corso"), v.file == file_in_corso_}});
    QJsonObject o{{QStringLiteral("cartella"), QDir::toNativeSeparators(config_.cartella)},
                  {QStringLiteral("verifiche"), verifiche},
                  {QStringLiteral("banche"),
                   QJsonArray::fromStringList(banche_della_cartella(config_.cartella))},
                  {QStringLiteral("errori"), QJsonArray::fromStringList(errori)}};
    // The page finds this object only while a test runs; several addresses are joined as
    // alternatives for the students.
    if (in_corso_.server)
        o.insert(QStringLiteral("in_corso"),
                 QJsonObject{
                     {QStringLiteral("file"), file_in_corso_},
                     {QStringLiteral("questionario"), in_corso_.nome_questionario},
                     {QStringLiteral("server"), in_corso_.server->indirizzi_per_gli_studenti().join(
                                                    QStringLiteral(" oppure "))}});
    return o;
}

Pannello* PaginaDocente::pannello_di(const QString& file, QString& errore)
{
    // A panel is built once and reused, so its loader can go on from where it stopped. What is
    // copied into it below stays fixed until the entry is erased.
    if (const auto it = pannelli_.find(file); it != pannelli_.end()) return it->second.get();
    const QString esiti = percorso(file);
    ConfigurazionePannello c;
    c.viste.scala = leggi_voti(esiti);
    // The list is copied in here, as the scale is above. That is why salva_elenco and avvia erase
    // the panel, where a mere invalidation would keep the old list. One that cannot be read leaves
    // the view without a class.
    if (QFileInfo(file_elenco(esiti)).isFile()) {
        ElencoClasse e;
        if (leggi_file_elenco_classe(file_elenco(esiti), e, errore)) c.elenco = e;
    }
    // Opens the file at once. On failure no panel is stored, so the next request tries again from
    // the start.
    c.carica = caricatore_esiti(esiti, errore);
    if (!c.carica) return nullptr;
    // Ties the general correction function to this file's path, since a panel does not know which
    // file it shows.
    if (config_.rettifica)
        c.rettifica = [f = config_.rettifica, esiti](const QStringList& valori, const QString& motivo,
                                                     bool conferma, const QString& chi,
                                                     AnteprimaRettifiche& a, QString& e) {
            return f(esiti, valori, motivo, conferma, chi, a, e);
        };
    // Only the file being collected gets the live functions; any other is shown from its archive.
    const bool vivo = in_corso_.server && file == file_in_corso_;
    if (vivo) {
        // A plain pointer, valid because ferma erases this panel before the server is destroyed.
        ServerQuadrivo* server = in_corso_.server.get();
        c.nome_questionario = in_corso_.nome_questionario;
        c.numero_domande = in_corso_.numero_domande;
        c.testi = in_corso_.testi;
        c.indirizzi_studenti = server->indirizzi_per_gli_studenti();
        c.pc = &server->pc();
        c.ora_pc = [server] { return server->orologio_ms(); };
        c.termina_per_tutti = [server](const QString& chi) { server->termina_per_tutti(chi); };
        c.aggiungi_tempo = [server](const QString& pc, int secondi, const QString& chi) {
            return server->aggiungi_tempo(pc, secondi, chi);
        };
        c.termina_uno = [server](const QString& pc, const QString& chi) {
            return server->termina_uno(pc, chi);
        };
    } else {
        // The questionnaire the results were collected with, when it is still in the folder;
        // what was read to find it is the view's first load.
        auto letti = std::make_shared<std::optional<DatiRaccolti>>(DatiRaccolti());
        QString e;
        // This load moves the loader's position past the results it returns, so they have to be
        // kept for the panel's first request.
        if (!c.carica(**letti, e)) {
            errore = e;
            return nullptr;
        }
        const QList<EsitoRegistrato>& esiti_letti = (*letti)->esiti;
        if (!esiti_letti.isEmpty()) {
            // The last delivery names the questionnaire. Only the file name is kept, since the
            // path stored may belong to another folder or PC.
            c.nome_questionario = QFileInfo(esiti_letti.constLast().questionario).fileName();
            const QString q = percorso(c.nome_questionario);
            // The name comes out of the results, so it is checked like one from a request before
            // its file is opened. When the file is gone the view goes without the questions'
            // texts.
            if (nome_semplice(c.nome_questionario) && QFileInfo(q).isFile() && config_.testi)
                c.testi = config_.testi(q, c.numero_domande);
        }
        // The first call hands over what was read above and empties the store; later calls go to
        // the real loader for the additions. Without this the panel would start after the results
        // already read and show none of them. The old loader is captured by copy before c.carica
        // is replaced.
        c.carica = [carica = c.carica, letti](DatiRaccolti& d, QString& e) {
            if (!*letti) return carica(d, e);
            d = std::move(**letti);
            letti->reset();
            return true;
        };
    }
    auto p = std::make_unique<Pannello>(c);
    Pannello* pannello = p.get();
    if (vivo) {
        // The panel is the context of both connections, so Qt drops them when it is destroyed and
        // the plain pointer is not used afterwards.
        const auto invalida = [pannello] { pannello->invalida(); };
        connect(in_corso_.server.get(), &ServerQuadrivo::esito_registrato, pannello, invalida);
        connect(in_corso_.server.get(), &ServerQuadrivo::messaggio_scartato, pannello, invalida);
    }
    // Stored only once complete, so a failure above leaves nothing half built in the map.
    pannelli_[file] = std::move(p);
    return pannello;
}

void PaginaDocente::gestisci_verifica(const QHttpServerRequest& request, const QString& file,
                                      const QString& resto, QHttpServerResponder& r)
{
    // Checked before the disk is touched, since the name comes straight from the address.
    if (!nome_semplice(file) || !file.endsWith(QStringLiteral(".sqlite"), Qt::CaseInsensitive)) {
        scrivi_json(r, errore_json(QStringLiteral("nome di file non accettato")), 400);
        return;
    }
    const QString esiti = percorso(file);
    // Opening the archive would create a missing file or add tables to another program's, so this
    // probe comes before GET and POST alike.
    if (!file_dei_risultati(esiti)) {
        scrivi_json(r, errore_json(QStringLiteral("verifica non trovata: %1").arg(file)), 404);
        return;
    }
    if (request.method() == QHttpServerRequest::Method::Post) {
        static const QStringList azioni{QStringLiteral("assegna"), QStringLiteral("importa"),
                                        QStringLiteral("elenco"), QStringLiteral("fine")};
        // The live page's own orders for one PC and the corrections of the keys: answered by
        // its Pannello, with the same checks as on the live page.
        static const QStringList del_pannello{QStringLiteral("tempo"), QStringLiteral("termina-pc"),
                                              QStringLiteral("rettifica")};
        // When the body is too large, or the panel does not take the order, control goes on to the
        // list below. None of these names is in it, so the answer is 404.
        if (del_pannello.contains(resto) && request.body().size() <= massimo_semplice) {
            QString errore;
            Pannello* p = pannello_di(file, errore);
            if (!p) {
                scrivi_json(r, errore_json(errore), 503);
                return;
            }
            // True means that the panel has already written the answer; writing another would send
            // two.
            if (p->ordine(request, QLatin1Char('/') + resto, r)) return;
        }
        if (!azioni.contains(resto)) {
            scrivi_json(r, errore_json(QStringLiteral("richiesta sconosciuta")), 404);
            return;
        }
        if (!dalla_pagina(request, resto)) {
            scrivi_json(r,
                        errore_json(QStringLiteral("richiesta rifiutata: non viene da questa "
                                                   "pagina")),
                        403);
            return;
        }
        // An imported file travels as Base64 inside JSON, and the bound is on that whole body and
        // not on the file alone.
        const qsizetype limite = resto == QStringLiteral("importa")  ? massimo_importa
                                 : resto == QStringLiteral("elenco") ? massimo_elenco
                                                                     : massimo_semplice;
        // The bounds are whole multiples of 1024, so the message is exact: 65536 gives "64 KB".
        if (request.body().size() > limite) {
            scrivi_json(
                r,
                errore_json(
                    QStringLiteral("file troppo grande: al massimo %1 KB").arg(limite / 1024)),
                413);
            return;
        }
        // As in gestisci, a malformed body reads as an empty object. For elenco that means an
        // empty text, which removes the list.
        const QJsonObject o = QJsonDocument::fromJson(request.body()).object();
        int stato = 200;
        QJsonObject risposta;
        if (resto == QStringLiteral("assegna")) {
            risposta = assegna(file, o, stato);
        } else if (resto == QStringLiteral("importa")) {
            risposta = importa(file, o, stato);
        } else if (resto == QStringLiteral("elenco")) {
            risposta = salva_elenco(file, o, stato);
        } else if (in_corso_.server && file == file_in_corso_) {
            // What remains is "fine", accepted only for the test being collected. The teacher's
            // address goes along to say who ended it.
            in_corso_.server->termina_per_tutti(
                QStringLiteral("pagina del docente, %1")
                    .arg(indirizzo_scritto(request.remoteAddress())));
            // The panel exists only if someone has opened the view; it must not go on showing what
            // it knew before the end.
            if (const auto it = pannelli_.find(file); it != pannelli_.end()) it->second->invalida();
            risposta = QJsonObject{{QStringLiteral("fatto"), true}};
        } else {
            // A known order for a file that exists but is not being collected: a conflict with the
            // present state, not an unknown address.
            risposta = errore_json(QStringLiteral("questa verifica non è in corso"));
            stato = 409;
        }
        scrivi_json(r, risposta, stato);
        return;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        r.write(QByteArray(), {{"Content-Length", "0"}, {"Allow", "GET, POST"}},
                Stato::MethodNotAllowed);
        return;
    }
    const QByteArray sicurezza = "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'";
    const auto statico = [&](const QByteArray& contenuto, const QByteArray& tipo) {
        r.write(contenuto, {{"Content-Type", tipo},
                            {"Cache-Control", "no-cache"},
                            {"X-Content-Type-Options", "nosniff"},
                            {"Content-Security-Policy", sicurezza}});
    };
    const QString base = QFileInfo(file).completeBaseName();
    const bool excel = request.query().hasQueryItem(QStringLiteral("excel"));
    if (resto.isEmpty() || resto == QStringLiteral("index.html")) {
        // The live page as it is, with the teacher's actions added beside it.
        QByteArray html = risorsa(QStringLiteral(":/pannello/index.html"));
        // Both names are relative, so they resolve under this test's own address, token included.
        // "defer" runs the script once the page has been parsed.
        html.replace("</head>", "<link rel=\"stylesheet\" href=\"docente.css\">\n"
                                "<script src=\"verifica.js\" defer></script>\n</head>");
        statico(html, "text/html; charset=utf-8");
    } else if (resto == QStringLiteral("pannello.css") || resto == QStringLiteral("pannello.js")) {
        // resto is one of two fixed names here, so it can be joined to the resource path as it is.
        statico(risorsa(QStringLiteral(":/pannello/") + resto),
                resto.endsWith(QStringLiteral(".js")) ? "text/javascript; charset=utf-8"
                                                      : "text/css; charset=utf-8");
    } else if (resto == QStringLiteral("verifica.js")) {
        statico(risorsa(QStringLiteral(":/docente/verifica.js")), "text/javascript; charset=utf-8");
    } else if (resto == QStringLiteral("docente.css")) {
        statico(risorsa(QStringLiteral(":/docente/docente.css")), "text/css; charset=utf-8");
    } else if (resto == QStringLiteral("dati")) {
        QString errore;
        Pannello* p = pannello_di(file, errore);
        // No panel and a failed load meet in the same empty value, and errore holds the reason for
        // either.
        const QByteArray json = p ? p->dati_json(&errore) : QByteArray();
        if (json.isEmpty())
            scrivi_json(r, errore_json(errore), 503);
        else
            r.write(json, {{"Content-Type", "application/json"},
                           {"Cache-Control", "no-store"},
                           {"X-Content-Type-Options", "nosniff"}});
    } else if (resto == QStringLiteral("risultati.csv") || resto == QStringLiteral("classe.csv") ||
               resto == QStringLiteral("domande.csv")) {
        // The tables are made from a new reading of the file and not from the panel, so they hold
        // the names, corrections and checks of this moment even if the view has not been
        // refreshed.
        ArchivioEsiti archivio;
        DatiRaccolti dati;
        QString errore;
        if (!archivio.apri(esiti, Sincronia::Completa, true, errore) ||
            !leggi_dati_esiti(archivio, dati, errore)) {
            scrivi_json(r, errore_json(errore), 503);
            return;
        }
        OpzioniViste viste;
        // The scale is read again as well, so the marks follow the file kept beside the results.
        viste.scala = leggi_voti(esiti);
        viste.excel = excel;
        QString testo;
        const QString suffisso = excel ? QStringLiteral("-excel.csv") : QStringLiteral(".csv");
        if (resto == QStringLiteral("risultati.csv")) {
            testo = csv_risultati(dati.esiti, viste, dati.avvisi);
        } else if (resto == QStringLiteral("classe.csv")) {
            ElencoClasse elenco;
            // Without a class list there is no class to compare with, so this table is refused
            // while the other two are still available.
            if (!QFileInfo(file_elenco(esiti)).isFile() ||
                !leggi_file_elenco_classe(file_elenco(esiti), elenco, errore)) {
                scrivi_json(r, errore_json(QStringLiteral("manca l'elenco della classe")), 409);
                return;
            }
            testo = csv_classe(situazione_classe(elenco, dati.esiti, dati.scaricamenti), dati.esiti,
                               viste);
        } else {
            int numero_domande = 0;
            QList<TestoDomanda> testi;
            // With no results the name stays empty; nome_semplice refuses an empty name, and the
            // report is made with no texts and a question count of 0.
            const QString q = dati.esiti.isEmpty()
                                  ? QString()
                                  : QFileInfo(dati.esiti.constLast().questionario).fileName();
            if (nome_semplice(q) && QFileInfo(percorso(q)).isFile() && config_.testi)
                testi = config_.testi(percorso(q), numero_domande);
            testo = csv_domande(rapporto_domande(dati.esiti, numero_domande, testi), viste);
        }
        // chopped(4) takes ".csv" off: for "storia-risultati.sqlite", "classe.csv" in the Excel
        // form is saved as "storia-risultati-classe-excel.csv".
        scarica(r, testo.toUtf8(), "text/csv; charset=utf-8",
                base + QLatin1Char('-') + resto.chopped(4) + suffisso);
    } else if (resto == QStringLiteral("copia.sqlite")) {
        // A new folder guarantees that the destination does not exist, as copia_coerente requires,
        // and takes the copy away with it at the end.
        QTemporaryDir cartella;
        const QString destinazione = cartella.filePath(file);
        qsizetype risultati = 0;
        QString avviso, errore;
        // Declared after the folder, so it is closed before the folder is removed. It is opened
        // only after the copy has succeeded, by the order of the conditions below.
        QFile copia(destinazione);
        if (!cartella.isValid() ||
            !copia_coerente(esiti, destinazione, risultati, avviso, errore) ||
            !copia.open(QIODevice::ReadOnly)) {
            scrivi_json(r, errore_json(errore), 503);
            return;
        }
        // The bytes are read whole into memory, so the answer does not depend on the temporary
        // file.
        scarica(r, copia.readAll(), "application/vnd.sqlite3",
                base + QStringLiteral("-copia.sqlite"));
    } else {
        r.write(QByteArray("pagina non trovata"), "text/plain; charset=utf-8", Stato::NotFound);
    }
}

QJsonObject PaginaDocente::esamina(const QJsonObject& o, int& stato)
{
    const QString banca = o.value(QStringLiteral("banca")).toString();
    // A refused name and a missing file give the same answer.
    if (!nome_semplice(banca) || !QFileInfo(percorso(banca)).isFile()) {
        stato = 404;
        return errore_json(QStringLiteral("il file %1 non è nella cartella").arg(banca));
    }
    // The object made by the configured function goes to the page unchanged; an "errore" key in it
    // only changes the status to 409. With no function set the answer is an empty object.
    const QJsonObject r = config_.esamina ? config_.esamina(percorso(banca)) : QJsonObject();
    if (r.contains(QStringLiteral("errore"))) stato = 409;
    return r;
}

QJsonObject PaginaDocente::carica(const QJsonObject& o, int& stato)
{
    const QString nome = o.value(QStringLiteral("nome")).toString();
    const bool media = o.value(QStringLiteral("media")).toBool();
    if (!nome_semplice(nome)) {
        stato = 400;
        return errore_json(
            QStringLiteral("nome di file non accettato: %1 (niente cartelle né \"..\")").arg(nome));
    }
    const QByteArray contenuto =
        QByteArray::fromBase64(o.value(QStringLiteral("contenuto")).toString().toLatin1());
    // Measured on the decoded bytes: this is the exact bound, while the one on the body is an
    // estimate.
    if (contenuto.size() > config_.massimo_caricamento) {
        stato = 413;
        return errore_json(QStringLiteral("file troppo grande: al massimo %1 MB")
                               .arg(config_.massimo_caricamento / (1024 * 1024)));
    }
    QString cartella = config_.cartella;
    if (media) {
        // Media go to a folder of their own under the teacher's one, made at the first upload;
        // mkpath also succeeds when it is already there.
        cartella = QDir(config_.cartella).filePath(cartella_media_predefinita);
        if (!QDir().mkpath(cartella)) {
            stato = 500;
            return errore_json(QStringLiteral("non riesco a creare la cartella %1")
                                   .arg(cartella_media_predefinita));
        }
    }
    QString errore;
    // The same bytes already in place count as success, so an upload can be repeated. Different
    // bytes are a conflict that the teacher solves by renaming. Errore leaves the switch and
    // becomes a 500.
    switch (scrivi_senza_sostituire(cartella, nome, contenuto, errore)) {
    case Scrittura::Scritta:
        return messaggio_json(QStringLiteral("%1 caricato nella cartella.").arg(nome));
    case Scrittura::Uguale:
        return messaggio_json(QStringLiteral("%1 è già nella cartella, uguale.").arg(nome));
    case Scrittura::Diversa:
        stato = 409;
        return errore_json(QStringLiteral("nella cartella c'è già un file %1 diverso: rinomina il "
                                          "file da caricare")
                               .arg(nome));
    case Scrittura::Errore:
        break;
    }
    stato = 500;
    return errore_json(errore);
}

QJsonObject PaginaDocente::avvia(const QJsonObject& o, int& stato)
{
    // The refusals below are mostly faults in the form, so 400 is set in advance; the last steps
    // bring it back to 200.
    stato = 400;
    // in_corso_ has room for one test: a second would replace a server that students are still
    // connected to.
    if (in_corso_.server) {
        stato = 409;
        return errore_json(
            QStringLiteral("la verifica %1 è in corso: fermala prima").arg(file_in_corso_));
    }
    RichiestaAvvio a;
    a.banca = o.value(QStringLiteral("banca")).toString();
    // The name is made of characters nome_semplice accepts and the file is there before any
    // password is looked at.
    if (!nome_semplice(a.banca) || !QFileInfo(percorso(a.banca)).isFile())
        return errore_json(QStringLiteral("scegli un file della cartella"));
    const QJsonArray password = o.value(QStringLiteral("password")).toArray();
    const QJsonArray conferme = o.value(QStringLiteral("conferme")).toArray();
    const QStringList quale{QStringLiteral("di partenza"), QStringLiteral("di consegna"),
                            QStringLiteral("di correzione")};
    // The arrays go in step with the names in quale. An entry that is missing from both reads as
    // two empty texts, which are equal; the values are passed on as they are.
    for (int i = 0; i < 3; ++i)
        if (password.at(i).toString() != conferme.at(i).toString())
            return errore_json(
                QStringLiteral("le due password %1 non coincidono: scrivile di nuovo")
                    .arg(quale[i]));
    a.password.pwd_partenza = password.at(0).toString();
    a.password.pwd_consegna = password.at(1).toString();
    a.password.pwd_correzione = password.at(2).toString();
    // Through a variant, so both the number 45 and the text "45" are accepted. Empty or "0" leaves
    // the minutes at their default.
    const QString minuti = o.value(QStringLiteral("minuti")).toVariant().toString().trimmed();
    if (!minuti.isEmpty() && minuti != QStringLiteral("0")) {
        bool ok = false;
        a.password.minuti = minuti.toInt(&ok);
        // toInt refuses text with anything after the digits, such as "45 min"; 1 and 546 are
        // themselves accepted.
        if (!ok || a.password.minuti < 1 || a.password.minuti > 546)
            return errore_json(QStringLiteral("il tempo vuole un numero di minuti da 1 a 546"));
    }
    // The three values are read first and judged together afterwards, because controlla() looks at
    // the scale as a whole.
    if (!numero(o.value(QStringLiteral("massimo")), a.scala.massimo) ||
        !numero(o.value(QStringLiteral("minimo")), a.scala.minimo) ||
        !numero(o.value(QStringLiteral("passo")), a.scala.passo))
        return errore_json(QStringLiteral("voto massimo, minimo e arrotondamento vogliono un "
                                          "numero"));
    if (const QString e = a.scala.controlla(); !e.isEmpty()) return errore_json(e);
    a.elenco = o.value(QStringLiteral("elenco")).toString().toUtf8();
    QString errore;
    VerificaAvviata v;
    // A function that reports success without handing over a server is also a failure: what
    // follows uses v.server without asking again.
    if (!config_.avvia || !config_.avvia(a, v, errore) || !v.server)
        return errore_json(errore.isEmpty() ? QStringLiteral("non avviata") : errore);
    const QString file = QFileInfo(v.percorso_esiti).fileName();
    // From here the test is already running, so trouble in keeping the list or the scale is added
    // to the message and does not turn the start into a failure.
    QString avviso;
    // No list typed: the one kept beside the results, if any, stays.
    if ((!a.elenco.trimmed().isEmpty() && !scrivi_elenco(v.percorso_esiti, a.elenco, errore)) ||
        !scrivi_voti(v.percorso_esiti, a.scala, errore))
        avviso = QStringLiteral(" Attenzione: %1.").arg(errore);
    // Only now does the test become the one in progress: a start that failed above leaves the
    // state untouched.
    in_corso_ = std::move(v);
    file_in_corso_ = file;
    // A panel made while this file was at rest lacks the server's functions and may hold an older
    // list or scale; the next request builds a live one.
    pannelli_.erase(file);
    stato = 200;
    const QString server =
        in_corso_.server->indirizzi_per_gli_studenti().join(QStringLiteral(" oppure "));
    QJsonObject r =
        messaggio_json(QStringLiteral("Verifica avviata: gli studenti scrivono come server %1.%2")
                           .arg(server, avviso));
    // The plain file name, in the form that "/verifica/NAME/" expects.
    r.insert(QStringLiteral("verifica"), file);
    r.insert(QStringLiteral("server"), server);
    return r;
}

QJsonObject PaginaDocente::assegna(const QString& file, const QJsonObject& o, int& stato)
{
    const QString esiti = percorso(file);
    // Inner runs of spaces become one and the ends are trimmed: "  Rossi   Mario " gives "Rossi
    // Mario".
    const QString digitato = o.value(QStringLiteral("digitato")).toString().simplified();
    const QString studente = o.value(QStringLiteral("studente")).toString().simplified();
    ElencoClasse elenco;
    QString errore;
    // The list is required even when studente is empty and the assignment is being taken back.
    if (!QFileInfo(file_elenco(esiti)).isFile() ||
        !leggi_file_elenco_classe(file_elenco(esiti), elenco, errore)) {
        stato = 409;
        return errore_json(QStringLiteral("manca l'elenco della classe: incollalo qui sotto e "
                                          "salvalo"));
    }
    if (digitato.isEmpty()) {
        stato = 400;
        return errore_json(QStringLiteral("scegli il nome digitato"));
    }
    ArchivioEsiti archivio;
    // Every delivery is read, because the assignment counts those under the typed name and refuses
    // when there are none.
    QList<EsitoRegistrato> tutti;
    if (!archivio.apri(esiti, Sincronia::Completa, true, errore) ||
        !archivio.leggi_esiti(tutti, errore)) {
        stato = 503;
        return errore_json(errore);
    }
    const AssegnazioneNome a = assegna_nome_digitato(
        archivio, elenco, QFileInfo(file_elenco(esiti)).fileName(), tutti, digitato, studente);
    // Done whatever the outcome; the next load reads the assigned names whole and applies them
    // again.
    if (const auto it = pannelli_.find(file); it != pannelli_.end()) it->second->invalida();
    if (a.esito == AssegnazioneNome::Esito::Fatto) {
        QString m = a.messaggio;
        m[0] = m[0].toUpper();
        return messaggio_json(m + QLatin1Char('.'));
    }
    // A refusal is something the teacher can put right, so it is a conflict; trouble in the
    // archive is reported as unavailable.
    stato = a.esito == AssegnazioneNome::Esito::Rifiutato ? 409 : 503;
    return errore_json(a.messaggio);
}

QJsonObject PaginaDocente::importa(const QString& file, const QJsonObject& o, int& stato)
{
    const QString esiti = percorso(file);
    const QString nome = o.value(QStringLiteral("nome")).toString();
    // The name is never used to open anything here: it may give the time of the delivery and is
    // stored with it as its origin.
    if (!nome_semplice(nome)) {
        stato = 400;
        return errore_json(QStringLiteral("nome di file non accettato: %1").arg(nome));
    }
    const QByteArray contenuto =
        QByteArray::fromBase64(o.value(QStringLiteral("contenuto")).toString().toLatin1());
    const QString password = o.value(QStringLiteral("password")).toString();
    QList<IdentitaVerifica> verifiche;
    QString errore;
    // The tests kept with the results carry what is needed to recognise a delivery, so usually no
    // password has to be typed.
    if (!leggi_verifiche(esiti, verifiche, errore)) {
        stato = 503;
        return errore_json(errore);
    }
    if (!password.isEmpty()) {
        // The test read again from its questionnaire, still in the folder, with the password.
        ArchivioEsiti archivio;
        QList<EsitoRegistrato> tutti;
        QString q;
        // The last delivery tells which questionnaire was served; without one q stays empty and
        // the request is refused below.
        if (archivio.apri(esiti, Sincronia::Completa, true, errore) &&
            archivio.leggi_esiti(tutti, errore) && !tutti.isEmpty())
            q = QFileInfo(tutti.constLast().questionario).fileName();
        IdentitaVerifica v;
        if (q.isEmpty() || !nome_semplice(q) || !QFileInfo(percorso(q)).isFile()) {
            stato = 409;
            return errore_json(
                QStringLiteral("il questionario di questa verifica non è nella cartella: "
                               "copialo qui e riprova"));
        }
        // The configured function builds the test's identity from the questionnaire and the typed
        // password, and its error text goes to the page.
        if (!config_.identita || !config_.identita(percorso(q), password, v, errore)) {
            stato = 409;
            return errore_json(errore);
        }
        // Put first because importa_messaggio stops at the first test that matches, so the one
        // just typed is tried before those kept. It is used for this request only.
        verifiche.prepend(v);
    } else if (verifiche.isEmpty()) {
        stato = 409;
        QJsonObject r = errore_json(QStringLiteral(
            "per questa verifica non conosco la password di consegna: scrivila e riprova"));
        // Sets this refusal apart from the others: a password sent with the same file takes the
        // branch above.
        r.insert(QStringLiteral("serve_password"), true);
        return r;
    }
    ArchivioEsiti archivio;
    if (!archivio.apri(esiti, Sincronia::Completa, true, errore)) {
        stato = 503;
        return errore_json(errore);
    }
    // The page sends the file's date in milliseconds, which a JSON number holds exactly. It counts
    // only when the name does not begin with a time.
    const QDateTime modificato =
        QDateTime::fromMSecsSinceEpoch(qint64(o.value(QStringLiteral("data")).toDouble()));
    const EsitoImportazione r = importa_messaggio(
        archivio, verifiche, config_.impostazioni, contenuto, nome,
        momento_dal_nome(nome, modificato.isValid() ? modificato : QDateTime::currentDateTime()));
    // Done whatever the outcome, so the view loads again and finds the new delivery if there is
    // one.
    if (const auto it = pannelli_.find(file); it != pannelli_.end()) it->second->invalida();
    const EsitoRegistrato& e = r.registrato;
    // Stored and already stored are both successes. A file that was understood but does not belong
    // here is 422, and an archive that failed is 503, so that trying again makes sense only for
    // the latter.
    switch (r.esito) {
    case EsitoImportazione::Esito::Registrato:
        return messaggio_json(QStringLiteral("%1: registrato: %2 %3/%4")
                                  .arg(nome, testo_visibile(e.nome))
                                  .arg(e.esatte)
                                  .arg(e.totale));
    case EsitoImportazione::Esito::GiaPresente:
        return messaggio_json(
            QStringLiteral("%1: già registrato (%2)").arg(nome, testo_visibile(e.nome)));
    case EsitoImportazione::Esito::Rifiutato:
        stato = 422;
        return errore_json(QStringLiteral("%1: rifiutato: %2").arg(nome, r.motivo));
    case EsitoImportazione::Esito::Errore:
        break;
    }
    stato = 503;
    return errore_json(QStringLiteral("%1: non registrato: %2").arg(nome, r.motivo));
}

QJsonObject PaginaDocente::salva_elenco(const QString& file, const QJsonObject& o, int& stato)
{
    const QByteArray testo = o.value(QStringLiteral("testo")).toString().toUtf8();
    QString errore;
    // The text is kept as it was typed; blank text removes the file.
    if (!scrivi_elenco(percorso(file), testo, errore)) {
        stato = 500;
        return errore_json(errore);
    }
    // The view is made again with the new list.
    pannelli_.erase(file);
    // Parsed here only for the answer, which gives the number of students and the warnings on
    // single lines. The new panel reads the file by itself.
    const ElencoClasse e = leggi_elenco_classe(testo);
    QString m =
        e.studenti.isEmpty()
            ? QStringLiteral("Elenco della classe tolto.")
            : QStringLiteral("Elenco della classe salvato: %1 studenti.").arg(e.studenti.size());
    for (const QString& a : e.avvisi)
        m += QStringLiteral(" Attenzione: %1.").arg(a);
    return messaggio_json(m);
}

void PaginaDocente::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // handleRequest answers every request and returns true, so this is the fallback that Qt's base
    // class requires.
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
