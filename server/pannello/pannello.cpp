/*
 * Serves the teacher's page over HTTP: static files, the class situation as JSON, the results as
 * CSV, and a few orders sent by POST. A request is checked for the token, loses it from its path
 * and is then dispatched. Reads go through aggiorna, which reloads the data once the validity
 * period has passed, and the JSON is cached in two layers: base_ for what comes from the store,
 * json_ for the complete text with the state of the PCs. Orders call functions supplied by the
 * configuration, and json_ is dropped after those that change something, so the next read shows
 * their effect.
 */
#include "server/pannello/pannello.h"

#include "server/pannello/richieste.h"
#include "server/pannello/server_limitato.h"
#include "server/servizio/indirizzo.h"

#include "server/rapporti/verifiche.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QByteArray risorsa(const QString& nome)
{
    QFile f(QStringLiteral(":/pannello/") + nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Marks use a decimal comma. The key is computed from the displayed name, not the typed one, so
// that an attributed result joins its student's row; the typed name is left empty unless a name
// was attributed.
QJsonObject json_esito(const EsitoRegistrato& e, const QStringList& avvisi, const ScalaVoti& scala)
{
    const QChar sep(QLatin1Char(','));
    // A name the teacher attributed (results --assign) shows with the one typed beside it.
    const QString nome = nome_per_la_classe(e);
    QJsonObject j{{QStringLiteral("nome"), testo_visibile(nome)},
            {QStringLiteral("digitato"),
             e.nome_assegnato.isEmpty() ? QString() : testo_visibile(e.nome)},
            {QStringLiteral("da_verificare"), testo_visibile(avvisi.join(QStringLiteral("; ")))},
            {QStringLiteral("importato"), e.importato()},
            {QStringLiteral("esatte"), e.esatte},
            {QStringLiteral("totale"), e.totale},
            {QStringLiteral("punteggio"), testo_punteggio(e.esatte, e.totale, sep)},
            {QStringLiteral("voto"), testo_voto(scala.voto(e.esatte, e.totale), scala, sep)},
            {QStringLiteral("ora"), e.ricevuto.toLocalTime().toString(QStringLiteral("HH:mm:ss"))},
            {QStringLiteral("indirizzo"), e.ip_connessione},
            {QStringLiteral("chiave"), chiave_nome(nome)},
            {QStringLiteral("uscite"), testo_uscite(e.uscite, e.secondi_fuori)}};
    // Changed by a correction of the keys: what was delivered, beside it.
    if (e.consegnato) {
        j.insert(QStringLiteral("rettificato"), true);
        j.insert(QStringLiteral("punteggio_originale"),
                 testo_punteggio(e.consegnato->esatte, e.consegnato->totale, sep));
        j.insert(QStringLiteral("esatte_originali"), e.consegnato->esatte);
        j.insert(QStringLiteral("totale_originale"), e.consegnato->totale);
    }
    return j;
}

// The downloads tell which addresses had the questionnaire, as the results file does.
QList<QStringList> avvisi_di(const DatiRaccolti& d)
{
    // Callers use the returned lists in parallel with d.esiti, picking a result's warnings with
    // that result's index.
    QSet<QString> hanno_scaricato;
    for (const Scaricamento& s : d.scaricamenti)
        if (!s.kill) hanno_scaricato.insert(s.indirizzo);
    return da_verificare(d.esiti, hanno_scaricato);
}

} // namespace

Pannello::Pannello(ConfigurazionePannello configurazione, QObject* parent)
    : QAbstractHttpServer(parent), config_(std::move(configurazione))
{
}

// Sixteen bytes from the system's generator become 32 hex digits, which fit in a URL path, a query
// or a header without escaping.
QString Pannello::nuovo_token()
{
    QByteArray casuale(16, '\0');
    QRandomGenerator::system()->generate(casuale.begin(), casuale.end());
    return QString::fromLatin1(casuale.toHex());
}

// Returns the port in use, or 0 on failure. With port 0 configured the system chooses one, so the
// caller must rely on the returned value.
quint16 Pannello::ascolta(QString* errore)
{
    auto* s = new ServerLimitato(config_.attesa_ms, config_.massimo_byte,
                                 config_.massimo_connessioni, this);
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
    // Binding comes after listen because QAbstractHttpServer expects a server that is already
    // listening.
    bind(s);
    return s->serverPort();
}

// Refreshes dati_ and tells whether there is data to serve. With a validity of 1000 ms, a request
// 400 ms after a load reuses it and one at 1000 ms loads again. A failed load returns false even
// when older data exists, and does not restart the clock, so the next request tries again at once.
bool Pannello::aggiorna(QString& errore)
{
    if (caricato_ && eta_.isValid() && eta_.elapsed() < config_.validita_ms) return true;
    // The loader works on a copy, so a load that fails halfway leaves the data being served
    // untouched.
    DatiRaccolti nuovi = dati_;
    if (!config_.carica || !config_.carica(nuovi, errore)) return false;
    // Nothing stored is ever changed or removed: the same counts are the same data.
    const bool uguali = caricato_ && nuovi.esiti.size() == dati_.esiti.size() &&
                        nuovi.scartati.size() == dati_.scartati.size() &&
                        nuovi.scaricamenti.size() == dati_.scaricamenti.size() &&
                        nuovi.nomi_assegnati == dati_.nomi_assegnati &&
                        nuovi.rettifiche == dati_.rettifiche;
    caricato_ = true;
    eta_.start();
    // Equal data only renews the period: both cached texts stay valid.
    if (uguali) return true;
    dati_ = std::move(nuovi);
    json_.clear();
    base_.clear();
    return true;
}

// Returns the text for /dati, or an empty array with the reason in errore when the data cannot be
// loaded; a successful text is never empty, so callers can test for that. aggiorna must run first,
// since it clears both caches when the store has changed.
QByteArray Pannello::dati_json(QString* errore)
{
    QString e;
    if (!aggiorna(e)) {
        if (errore) *errore = e;
        return {};
    }
    // The PCs' text depends on the current time as well as on their version, so it also ages: past
    // the validity period it is rebuilt even if the version is the same.
    const bool pc_cambiati =
        config_.pc && (config_.pc->versione() != versione_pc_ || !eta_pc_.isValid() ||
                       eta_pc_.elapsed() >= config_.validita_ms);
    if (!json_.isEmpty() && !pc_cambiati) return json_;
    // What comes from the store is the same between its changes: kept as text, and the PCs,
    // already text each, are joined to it.
    if (base_.isEmpty()) {
        QJsonObject o = base_json();
        o.insert(QStringLiteral("termina"), bool(config_.termina_per_tutti));
        o.insert(QStringLiteral("ordini_pc"),
                 bool(config_.aggiungi_tempo) && bool(config_.termina_uno));
        o.insert(QStringLiteral("rettifica"), bool(config_.rettifica));
        base_ = QJsonDocument(o).toJson(QJsonDocument::Compact);
        // Drops the closing brace so that more members can be appended: {"a":1} is kept as {"a":1
        // and later gets ,"pc":... and a final brace. base_json inserts some members
        // unconditionally, so the leading comma is right.
        base_.chop(1);
    }
    json_ = base_;
    if (config_.pc) {
        const qint64 ora = config_.ora_pc ? config_.ora_pc() : 0;
        // The PCs as the page merges them into its rows: by the name's key, like the results.
        json_ += ",\"pc\":" + config_.pc->json(ora);
        if (config_.pc->fine_ordinata())
            json_ +=
                ",\"fine\":" +
                QJsonDocument(
                    QJsonObject{{QStringLiteral("da"), testo_visibile(config_.pc->chi_ha_finito())},
                                {QStringLiteral("alle"),
                                 config_.pc->quando_fine().toString(QStringLiteral("HH:mm:ss"))}})
                    .toJson(QJsonDocument::Compact);
        versione_pc_ = config_.pc->versione();
        eta_pc_.start();
    }
    json_ += '}';
    return json_;
}

// Builds what depends on the store and the configuration, without the PCs. With a class list the
// results are split between the students' rows and those outside the list; without one they go out
// as a plain list, so the page finds either studenti and fuori_elenco or esiti.
QJsonObject Pannello::base_json()
{
    const ScalaVoti& scala = config_.viste.scala;
    const QList<QStringList> avvisi = avvisi_di(dati_);
    QJsonObject o;
    o.insert(QStringLiteral("questionario"), testo_visibile(config_.nome_questionario));
    if (!config_.indirizzi_studenti.isEmpty())
        o.insert(QStringLiteral("server"),
                 config_.indirizzi_studenti.join(QStringLiteral(" oppure ")));
    o.insert(QStringLiteral("consegne"), int(dati_.esiti.size()));
    // A PC reports the name typed on it: one attributed to a student joins that student's row.
    QJsonObject alias;
    // Both sides are turned into keys, the form in which the page matches results and PCs; an
    // empty student is no attribution and is skipped.
    for (const auto& [digitato, studente] : std::as_const(dati_.nomi_assegnati))
        if (!studente.isEmpty()) alias.insert(chiave_nome(digitato), chiave_nome(studente));
    o.insert(QStringLiteral("alias"), alias);

    // The score histogram: ten bands of ten hundredths, 100 in the last one.
    QJsonArray istogramma;
    QList<int> fasce(10, 0);
    // A value of 7350 falls in band 7; a value of 10000 would give 10, one past the end, and is
    // brought back to 9.
    for (const EsitoRegistrato& e : std::as_const(dati_.esiti))
        ++fasce[std::min(9, punteggio_arrotondato(e.esatte, e.totale) / 1000)];
    for (int f : fasce)
        istogramma.append(f);
    o.insert(QStringLiteral("istogramma"), istogramma);

    if (config_.elenco) {
        const SituazioneClasse s =
            situazione_classe(*config_.elenco, dati_.esiti, dati_.scaricamenti);
        QJsonArray studenti;
        for (const RigaClasse& r : s.studenti) {
            // A negative index means a student without a result, who still gets a row with name,
            // key, state and count.
            QJsonObject j = r.esito >= 0 ? json_esito(dati_.esiti[r.esito], avvisi[r.esito], scala)
                                         : QJsonObject();
            // These replace the name and key set by json_esito: the row belongs to the student on
            // the list, however the result was signed.
            j.insert(QStringLiteral("nome"), testo_visibile(r.studente));
            j.insert(QStringLiteral("chiave"), chiave_nome(r.studente));
            j.insert(QStringLiteral("stato"), nome_stato(r.stato));
            j.insert(QStringLiteral("consegne"), r.consegne);
            studenti.append(j);
        }
        o.insert(QStringLiteral("studenti"), studenti);
        QJsonArray fuori;
        for (const EsitoFuoriElenco& f : s.fuori_elenco) {
            QJsonObject j = json_esito(dati_.esiti[f.esito], avvisi[f.esito], scala);
            j.insert(QStringLiteral("suggerito"), testo_visibile(f.suggerito));
            fuori.append(j);
        }
        o.insert(QStringLiteral("fuori_elenco"), fuori);
    } else {
        QJsonArray esiti;
        for (qsizetype i = 0; i < dati_.esiti.size(); ++i)
            esiti.append(json_esito(dati_.esiti[i], avvisi[i], scala));
        o.insert(QStringLiteral("esiti"), esiti);
    }
    QJsonArray aperti;
    for (const ScaricamentoAperto& a : scaricamenti_senza_consegna(dati_.scaricamenti, dati_.esiti))
        aperti.append(QJsonObject{{QStringLiteral("indirizzo"), a.indirizzo},
                                  {QStringLiteral("dalle"),
                                   a.momento.toLocalTime().toString(QStringLiteral("HH:mm:ss"))}});
    o.insert(QStringLiteral("aperti"), aperti);

    const RapportoDomande r =
        rapporto_domande(dati_.esiti, config_.numero_domande, config_.testi, dati_.rettifiche);
    o.insert(QStringLiteral("completo"), r.completo);
    QJsonArray domande;
    for (const RapportoDomanda& d : r.domande) {
        QJsonArray scelte;
        // Answers are numbered from 1 and their texts from 0, so answer 3 takes the text at index
        // 2; value() gives an empty text when there is none.
        for (const auto& [risposta, quante] : d.scelte_errate)
            scelte.append(QJsonArray{risposta, quante,
                                     inizio_testo(d.testi_risposte.value(risposta - 1), 40)});
        QJsonObject j{{QStringLiteral("numero"), d.numero},
                      {QStringLiteral("testo"), inizio_testo(d.testo, 60)},
                      {QStringLiteral("errate"), d.errate},
                      {QStringLiteral("scelte"), scelte},
                      {QStringLiteral("da_rivedere"), d.da_rivedere}};
        if (!d.rettifica.isEmpty()) {
            j.insert(QStringLiteral("rettifica"), d.rettifica);
            j.insert(QStringLiteral("correzione"), d.correzione);
        }
        // Left out of the object when they have no value, so that the page can tell a missing
        // figure from a zero.
        if (d.facilita) j.insert(QStringLiteral("facilita"), *d.facilita);
        if (d.discriminazione) j.insert(QStringLiteral("discriminazione"), *d.discriminazione);
        domande.append(j);
    }
    o.insert(QStringLiteral("domande"), domande);

    // Only the reasons: a refused message's content never leaves the server.
    QMap<QString, int> motivi;
    for (const Scartato& s : std::as_const(dati_.scartati))
        ++motivi[testo_visibile(s.motivo)];
    QJsonArray elenco_motivi;
    for (auto it = motivi.cbegin(); it != motivi.cend(); ++it)
        elenco_motivi.append(QJsonObject{{QStringLiteral("motivo"), it.key()},
                                         {QStringLiteral("quanti"), it.value()}});
    o.insert(QStringLiteral("scartati"),
             QJsonObject{{QStringLiteral("totale"), int(dati_.scartati.size())},
                         {QStringLiteral("motivi"), elenco_motivi}});
    return o;
}

// Uses dati_ as it stands: the caller must have run aggiorna first. The excel flag goes into a
// copy of the options, so one download does not change the next.
QByteArray Pannello::csv(bool excel)
{
    OpzioniViste o = config_.viste;
    o.excel = excel;
    const QString t =
        config_.elenco
            ? csv_classe(situazione_classe(*config_.elenco, dati_.esiti, dati_.scaricamenti),
                         dati_.esiti, o)
            : csv_risultati(dati_.esiti, o, avvisi_di(dati_));
    return t.toUtf8();
}

// An empty token in the configuration turns the check off. Otherwise a match in the path is
// enough, or one in the query or header; when both of the latter are present the header replaces
// the query value.
bool Pannello::autorizzato(const QHttpServerRequest& request) const
{
    if (config_.token.isEmpty()) return true;
    const QByteArray atteso = config_.token.toLatin1();
    // In the path (/TOKEN/dati, what the page's own requests carry), the query or a header.
    if (uguali_a_tempo_costante(request.url().path().section(QLatin1Char('/'), 1, 1).toLatin1(),
                                atteso))
        return true;
    QByteArray dato = request.query().queryItemValue(QStringLiteral("token")).toLatin1();
    for (const auto& [nome, valore] : request.headers())
        if (nome.compare("X-Quadrivo-Token", Qt::CaseInsensitive) == 0) dato = valore;
    return uguali_a_tempo_costante(dato, atteso);
}

// Answers each request itself and so returns true on every path. The order matters: the token is
// checked before anything else, it is then removed so that the comparisons below see the same
// paths with or without it, and orders are tried before methods other than GET are refused.
bool Pannello::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder r = makeResponder(request, socket);
    using Stato = QHttpServerResponder::StatusCode;
    if (!autorizzato(request)) {
        r.write(QByteArray(), {{"Content-Length", "0"}, {"Cache-Control", "no-store"}},
                Stato::Forbidden);
        return true;
    }
    // Nothing from outside: the page works in a classroom without internet.
    const QByteArray sicurezza = "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'";
    QString percorso = request.url().path();
    if (!config_.token.isEmpty()) {
        const QString primo = percorso.section(QLatin1Char('/'), 1, 1);
        const bool nel_percorso =
            uguali_a_tempo_costante(primo.toLatin1(), config_.token.toLatin1());
        // With token abc, /abc/dati becomes /dati, /abc/ becomes / and /abc becomes empty. A token
        // given by query or header leaves the path as it is.
        if (nel_percorso) percorso = percorso.mid(1 + primo.size());
        // The page itself is served under /TOKEN/ only: its relative requests then carry it.
        const bool pagina =
            percorso == QStringLiteral("/") || percorso == QStringLiteral("/index.html");
        // /abc is sent on to /abc/ because without the final slash relative addresses would
        // resolve outside the token's folder. Data requests such as /dati?token=abc are answered
        // where they are.
        if (percorso.isEmpty() || (!nel_percorso && pagina)) {
            r.write(QByteArray(),
                    {{"Location", "/" + config_.token.toLatin1() + "/"},
                     {"Content-Length", "0"},
                     {"Cache-Control", "no-store"}},
                    Stato::SeeOther);
            return true;
        }
    }
    // The page's own orders, under /TOKEN/ like its other requests.
    if (request.method() == QHttpServerRequest::Method::Post && ordine(request, percorso, r))
        return true;
    if (request.method() != QHttpServerRequest::Method::Get) {
        r.write(QByteArray(), {{"Content-Length", "0"}, {"Allow", "GET"}}, Stato::MethodNotAllowed);
        return true;
    }
    // no-cache lets the browser keep a copy but makes it ask again before using it, so a newer
    // program is not shown with an old script.
    const auto statico = [&](const QString& nome, const QByteArray& tipo) {
        r.write(risorsa(nome), {{"Content-Type", tipo},
                                {"Cache-Control", "no-cache"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Content-Security-Policy", sicurezza}});
    };
    if (percorso == QStringLiteral("/") || percorso == QStringLiteral("/index.html")) {
        statico(QStringLiteral("index.html"), "text/html; charset=utf-8");
    } else if (percorso == QStringLiteral("/pannello.css")) {
        statico(QStringLiteral("pannello.css"), "text/css; charset=utf-8");
    } else if (percorso == QStringLiteral("/pannello.js")) {
        statico(QStringLiteral("pannello.js"), "text/javascript; charset=utf-8");
    } else if (percorso == QStringLiteral("/dati")) {
        QString errore;
        const QByteArray json = dati_json(&errore);
        // Empty text means that loading failed; the page gets the reason with status 503 instead
        // of old figures.
        if (json.isEmpty()) {
            r.write(QJsonDocument(QJsonObject{{QStringLiteral("errore"), errore}}).toJson(),
                    {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                    Stato::ServiceUnavailable);
        } else {
            r.write(json, {{"Content-Type", "application/json"},
                           {"Cache-Control", "no-store"},
                           {"X-Content-Type-Options", "nosniff"}});
        }
        // Emitted after either answer, the error included.
        emit dati_serviti();
    } else if (percorso == QStringLiteral("/risultati.csv")) {
        QString errore;
        if (!aggiorna(errore)) {
            r.write(errore.toUtf8(), "text/plain; charset=utf-8", Stato::ServiceUnavailable);
            return true;
        }
        // The parameter's presence counts, not its value: excel=0 selects it as well.
        const bool excel = request.query().hasQueryItem(QStringLiteral("excel"));
        r.write(csv(excel), {{"Content-Type", "text/csv; charset=utf-8"},
                             {"Content-Disposition", "attachment; filename=\"risultati.csv\""},
                             {"Cache-Control", "no-store"}});
    } else {
        r.write(QByteArray("pagina non trovata"), "text/plain; charset=utf-8", Stato::NotFound);
    }
    return true;
}

// True means that the order was recognised and already answered through r, a refusal included.
// False, for an unknown path or a function that the configuration does not provide, leaves the
// answer to handleRequest, which replies 405.
bool Pannello::ordine(const QHttpServerRequest& request, const QString& percorso,
                      QHttpServerResponder& r)
{
    if (percorso == QStringLiteral("/fine") && config_.termina_per_tutti) {
        termina(request, r);
        return true;
    }
    // Both functions are required for either order, matching the single ordini_pc flag sent to the
    // page.
    if ((percorso == QStringLiteral("/tempo") || percorso == QStringLiteral("/termina-pc")) &&
        config_.aggiungi_tempo && config_.termina_uno) {
        ordine_pc(request, r, percorso == QStringLiteral("/termina-pc"));
        return true;
    }
    if (percorso == QStringLiteral("/rettifica") && config_.rettifica) {
        rettifica(request, r);
        return true;
    }
    return false;
}

bool Pannello::dalla_pagina(const QHttpServerRequest& request, const QByteArray& azione)
{
    const QByteArray host = intestazione(request, "Host");
    const QByteArray origine = intestazione(request, "Origin");
    const QByteArray sito = intestazione(request, "Sec-Fetch-Site");
    return intestazione(request, "X-Quadrivo-Azione") == azione &&
           (origine.isEmpty() || origine == "http://" + host) &&
           (sito.isEmpty() || sito == "same-origin");
}

// Carries out one of two orders for a single PC: the end when fine is true, extra minutes
// otherwise. An invalid request gets 400, one that the called function turns down gets 404.
void Pannello::ordine_pc(const QHttpServerRequest& request, QHttpServerResponder& r, bool fine)
{
    using Stato = QHttpServerResponder::StatusCode;
    if (!dalla_pagina(request, fine ? "termina-pc" : "tempo")) {
        r.write(QByteArray(), {{"Content-Length", "0"}, {"Cache-Control", "no-store"}},
                Stato::Forbidden);
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(request.body()).object();
    const QString pc = o.value(QStringLiteral("pc")).toString();
    // toInt gives the default for text or for a fraction: 2.5 becomes 0 and is refused for extra
    // time.
    const int minuti = o.value(QStringLiteral("minuti")).toInt(0);
    const QString chi =
        QStringLiteral("pagina del docente, %1").arg(indirizzo_scritto(request.remoteAddress()));
    // Whole minutes, within what a lesson can hold.
    if (pc.isEmpty() || (!fine && (minuti < 1 || minuti > massimo_minuti_extra))) {
        r.write(QJsonDocument(
                    QJsonObject{{QStringLiteral("errore"), QStringLiteral("richiesta non valida")}})
                    .toJson(QJsonDocument::Compact),
                {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                Stato::BadRequest);
        return;
    }
    // The page speaks in minutes, the function takes seconds: 5 becomes 300.
    const bool fatto =
        fine ? config_.termina_uno(pc, chi) : config_.aggiungi_tempo(pc, minuti * 60, chi);
    // The PCs are not part of base_, which can stay.
    json_.clear();
    r.write(
        QJsonDocument(QJsonObject{{QStringLiteral("fatto"), fatto}}).toJson(QJsonDocument::Compact),
        {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
        fatto ? Stato::Ok : Stato::NotFound);
}

// Serves both the preview and the recording of key corrections: the same function is called either
// way, and conferma tells it which of the two is wanted. The answer has the same shape in both
// cases, listing the changed results before and after.
void Pannello::rettifica(const QHttpServerRequest& request, QHttpServerResponder& r)
{
    if (!dalla_pagina(request, "rettifica")) {
        r.write(QByteArray(), {{"Content-Length", "0"}, {"Cache-Control", "no-store"}},
                QHttpServerResponder::StatusCode::Forbidden);
        return;
    }
    const QJsonObject corpo = QJsonDocument::fromJson(request.body()).object();
    QStringList valori;
    // A missing or non-array field gives no values, which is refused below; an element that is not
    // text becomes an empty string and is left to the called function to judge.
    for (const QJsonValue v : corpo.value(QStringLiteral("rettifiche")).toArray())
        valori.append(v.toString());
    const bool conferma = corpo.value(QStringLiteral("conferma")).toBool();
    AnteprimaRettifiche a;
    QString errore;
    const auto rispondi = [&](const QJsonObject& o, QHttpServerResponder::StatusCode stato) {
        r.write(QJsonDocument(o).toJson(QJsonDocument::Compact),
                {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, stato);
    };
    if (valori.isEmpty())
        errore = QStringLiteral("indica almeno una correzione, per esempio 7=B");
    if (!errore.isEmpty() ||
        !config_.rettifica(valori, corpo.value(QStringLiteral("motivo")).toString().trimmed(),
                           conferma,
                           QStringLiteral("pagina del docente, %1")
                               .arg(indirizzo_scritto(request.remoteAddress())),
                           a, errore)) {
        rispondi({{QStringLiteral("errore"), errore}},
                 QHttpServerResponder::StatusCode::BadRequest);
        return;
    }
    const ScalaVoti& scala = config_.viste.scala;
    const QChar sep(QLatin1Char(','));
    QJsonArray righe;
    // c.esito is an index into a.esiti, the list returned with the changes, not into dati_, which
    // may have been loaded at another moment.
    for (const CambioEsito& c : std::as_const(a.cambi))
        righe.append(QJsonObject{
            {QStringLiteral("nome"), testo_visibile(nome_per_la_classe(a.esiti[c.esito]))},
            {QStringLiteral("prima"), QStringLiteral("%1/%2").arg(c.esatte_prima).arg(c.totale_prima)},
            {QStringLiteral("dopo"), QStringLiteral("%1/%2").arg(c.esatte_dopo).arg(c.totale_dopo)},
            {QStringLiteral("voto_prima"),
             testo_voto(scala.voto(c.esatte_prima, c.totale_prima), scala, sep)},
            {QStringLiteral("voto_dopo"),
             testo_voto(scala.voto(c.esatte_dopo, c.totale_dopo), scala, sep)}});
    const qsizetype n = a.cambi.size();
    const QString conto =
        conferma ? (n == 1 ? QStringLiteral("1 risultato cambiato")
                           : QStringLiteral("%1 risultati cambiati").arg(n))
                 : (n == 1 ? QStringLiteral("1 risultato cambierebbe")
                           : QStringLiteral("%1 risultati cambierebbero").arg(n));
    // A preview records nothing, so only a confirmed correction drops the cached state.
    if (conferma) {
        invalida();
        json_.clear();
    }
    rispondi({{QStringLiteral("righe"), righe},
              {QStringLiteral("conto"), conto},
              {QStringLiteral("registrate"), conferma}},
             QHttpServerResponder::StatusCode::Ok);
}

// No outcome is read from the function called, so the answer says fatto as soon as it returns.
void Pannello::termina(const QHttpServerRequest& request, QHttpServerResponder& r)
{
    if (!dalla_pagina(request, "fine")) {
        r.write(QByteArray(), {{"Content-Length", "0"}, {"Cache-Control", "no-store"}},
                QHttpServerResponder::StatusCode::Forbidden);
        return;
    }
    config_.termina_per_tutti(
        QStringLiteral("pagina del docente, %1").arg(indirizzo_scritto(request.remoteAddress())));
    json_.clear();
    r.write(
        QJsonDocument(QJsonObject{{QStringLiteral("fatto"), true}}).toJson(QJsonDocument::Compact),
        {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
}

// Required by the base class, which calls it when handleRequest returns false.
void Pannello::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
