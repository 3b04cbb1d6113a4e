#include "server/servizio/server_quadrivo.h"

#include "server/servizio/ricezione_stati.h"

#include "core/protocollo.h"
#include "core/testo_sicuro.h"
#include "scramble/cripto.h"
#include "server/esiti/record_esiti.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTimer>

#include <utility>
#include <vector>

namespace {

// The addresses that reach a server listening on `ascolto`: the one it is bound to, or every
// IPv4 address of an interface that is up, the network's before the loopback's (which serves
// only this PC). IPv6 ones are left out: students would have to type brackets.
QStringList indirizzi_raggiungibili(const QHostAddress& ascolto, quint16 porta)
{
    const auto con_porta = [porta](const QHostAddress& a) {
        return QStringLiteral("%1:%2").arg(a.toString()).arg(porta);
    };
    if (ascolto != QHostAddress::Any && ascolto != QHostAddress::AnyIPv4 &&
        ascolto != QHostAddress::AnyIPv6)
        return {con_porta(ascolto)};
    QStringList rete;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        if (!f.testFlag(QNetworkInterface::IsUp) || !f.testFlag(QNetworkInterface::IsRunning) ||
            f.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            const QHostAddress& a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLinkLocal() &&
                !rete.contains(con_porta(a)))
                rete.append(con_porta(a));
        }
    }
    if (rete.isEmpty())
        rete.append(con_porta(QHostAddress(QHostAddress::LocalHost)) +
                    QStringLiteral(" (nessuna rete: solo da questo PC)"));
    return rete;
}

Testo cifrato(Testo testo, int chiave)
{
    cripto_testo(testo, chiave);
    return testo;
}

// The table's options with the class list's allowances in seconds: a share is of the
// questionnaire's limit (the client's hour when it sets none).
OpzioniTabellaPc opzioni_pc(const ConfigurazioneServer& c)
{
    OpzioniTabellaPc o = c.pc;
    if (c.tempo_extra.isEmpty()) return o;
    const int limite_s = c.questionario.minuti > 0 ? c.questionario.minuti * 60 : 3600;
    o.extra_iniziale = [extra = c.tempo_extra, limite_s](const QString& chiave) {
        const TempoExtra t = extra.value(chiave);
        return t.minuti * 60 + limite_s * t.percento / 100;
    };
    return o;
}

} // namespace

QString rifiuto_ascolto(QAbstractSocket::SocketError errore, const QHostAddress& indirizzo,
                        quint16 porta, const QString& testo_sistema)
{
    switch (errore) {
    case QAbstractSocket::SocketAccessError:
        // Never advise root: the packaged service holds just the capability for this.
        return QStringLiteral("non ho il permesso di usare la porta %1: le porte sotto 1024 "
                              "richiedono il permesso CAP_NET_BIND_SERVICE. Non avviare il "
                              "server come root: avvia il servizio del pacchetto (sudo "
                              "systemctl start quadrivo-server, impostato in "
                              "/etc/default/quadrivo-server), che ha questo permesso, oppure "
                              "dallo una volta al programma (sudo setcap "
                              "cap_net_bind_service=+p \"%2\"), oppure scegli un'altra porta "
                              "con --port (per esempio --port 10100) e fai scrivere agli "
                              "studenti l'indirizzo del server seguito da [10100]")
            .arg(porta)
            .arg(QCoreApplication::applicationFilePath());
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("la porta %1 è già in uso (un altro server è già avviato?): "
                              "chiudilo o scegli un'altra porta con --port")
            .arg(porta);
    default:
        return QStringLiteral("non riesco ad ascoltare su %1:%2: %3")
            .arg(indirizzo.toString())
            .arg(porta)
            .arg(testo_sistema);
    }
}

ServerQuadrivo::ServerQuadrivo(ConfigurazioneServer configurazione, QObject* parent)
    : QObject(parent), config_(std::move(configurazione)), registro_(config_.registro),
      pc_(opzioni_pc(config_))
{
    const int chiave = config_.impostazioni.chiave_iniziale_testo;
    RegoleConnessione& regole = config_.regole;
    regole.chiave = chiave;
    regole.codice = config_.impostazioni.codice_client;
    regole.attesi.pwd_consegna = config_.questionario.pwd_consegna;
    regole.attesi.domande = config_.questionario.domande;
    RisposteConnessione risposte;
    risposte.descrizione = descrivi_questionario(config_.questionario);
    // The key restarts with every message, so every client gets the same bytes: scramble once.
    risposte.questionario = cifrato(config_.questionario.testo, chiave);
    risposte.kill = cifrato(risposta_kill, chiave);
    conferma_cifrata_ = cifrato(risposta_conferma, chiave);
    risposte.stato_ok = cifrato(componi_risposta_stato(RispostaStato::Ok), chiave);
    risposte.nome_questionario = config_.nome_questionario;
    risposte.kill_a_tutti = config_.regole.kill_a_tutti;
    chiave_ordini_ = chiave_ordini(config_.questionario.pwd_consegna);

    OpzioniCodaEsiti coda;
    coda.percorso = config_.percorso_esiti;
    coda.sincronia = config_.sincronia;
    coda.scartati_per_indirizzo = config_.scartati_per_indirizzo;
    coda.scartati_in_tutto = config_.scartati_in_tutto;
    coda.riprova_ms = config_.riprova_ms;
    coda.intervallo_scaricamenti_ms = config_.intervallo_scaricamenti_ms;
    coda_ = new CodaEsiti(
        coda, [this](const QString& riga) { annota(riga); },
        [this](CodaEsiti::Biglietto b, const EsitoRegistrato& e, bool salvato) {
            esito_scritto(b, e, salvato);
        },
        this);

    UsoPassi passi;
    passi.chiudi = [this](int presa) { chiudi_connessione(presa); };
    passi.evento = [this](const QString& indirizzo, const QString& tipo, const QString& riga) {
        annota_evento(indirizzo, tipo, riga);
    };
    passi.registra_stato = [this, chiave](const MessaggioStato& s,
                                          const QString& indirizzo) -> std::optional<Testo> {
        if (auto r = registra_stato(s, indirizzo)) return cifrato(std::move(*r), chiave);
        return std::nullopt;
    };
    passi.adesso = [this] { return adesso(); };
    passi_ =
        new PassiConnessione(std::move(risposte), ascolto_, *coda_, pc_, std::move(passi), this);
    connect(passi_, &PassiConnessione::questionario_inviato, this,
            &ServerQuadrivo::questionario_inviato);
    connect(passi_, &PassiConnessione::kill_inviato, this, &ServerQuadrivo::kill_inviato);
    connect(passi_, &PassiConnessione::messaggio_scartato, this,
            &ServerQuadrivo::messaggio_scartato);

    RicezioneStati::Uso uso;
    uso.registra = [this](const MessaggioStato& s, const QString& indirizzo) {
        return registra_stato(s, indirizzo);
    };
    uso.evento = [this](const QString& indirizzo, const QString& tipo, const QString& riga) {
        annota_evento(indirizzo, tipo, riga);
    };
    uso.annota = [this](const QString& riga) { annota(riga); };
    uso.adesso = [this] { return adesso(); };
    stati_ = new RicezioneStati(chiave, config_.massimo_per_indirizzo, config_.raccolta_stati_ms,
                                std::move(uso), this);

    orologio_.start();
    // One coarse sweep for every connection's deadlines: a timer per connection costs a walk
    // of Qt's timer list on every start and stop, quadratic with thousands of clients.
    timer_scadenze_ = new QTimer(this);
    timer_scadenze_->setInterval(25);
    connect(timer_scadenze_, &QTimer::timeout, this, &ServerQuadrivo::controlla_scadenze);
    timer_riassunto_ = new QTimer(this);
    timer_riassunto_->setInterval(config_.riassunto_ms);
    connect(timer_riassunto_, &QTimer::timeout, this, &ServerQuadrivo::scrivi_riassunto);
}

ServerQuadrivo::~ServerQuadrivo()
{
    chiudi();
}

quint16 ServerQuadrivo::ascolta(const QHostAddress& indirizzo, quint16 porta, QString* errore)
{
    QString e;
    if (!coda_->apri(e)) {
        if (errore) *errore = e;
        return 0;
    }
    if (!ascolto_.pronto(errore)) return 0;
    if (!ascoltatore_) {
        ascoltatore_ = new QTcpServer(this);
        // A whole class connects at once, and one PC may be reconnecting in a loop: the kernel
        // must queue them all (the system caps this at net.core.somaxconn).
#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
        ascoltatore_->setListenBacklogSize(8192);
#endif
    }
    bool ok = ascoltatore_->listen(indirizzo, porta);
    if (!ok && indirizzo == QHostAddress::Any &&
        ascoltatore_->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
        ok = ascoltatore_->listen(QHostAddress::AnyIPv4, porta); // a machine without IPv6
    if (!ok) {
        e = rifiuto_ascolto(ascoltatore_->serverError(), indirizzo, porta,
                            ascoltatore_->errorString());
        if (errore) *errore = e;
        return 0;
    }
    if (!ascolto_.segui(ascoltatore_, errore)) return 0;
    stati_->apri(ascoltatore_->serverAddress(), ascoltatore_->serverPort());
    annota(QStringLiteral("in ascolto su %1 porta %2, %3%4")
               .arg(indirizzo == QHostAddress::Any ? QStringLiteral("tutti gli indirizzi")
                                                   : indirizzo.toString())
               .arg(ascoltatore_->serverPort())
               .arg(quante_domande(config_.questionario.domande.size()))
               .arg(config_.regole.kill_a_tutti ? QStringLiteral(", risponde KILL a tutti")
                                                : QString()));
    per_gli_studenti_ =
        indirizzi_raggiungibili(ascoltatore_->serverAddress(), ascoltatore_->serverPort());
    timer_riassunto_->start();
    return ascoltatore_->serverPort();
}

void ServerQuadrivo::chiudi()
{
    ascolto_.lascia();
    if (ascoltatore_) ascoltatore_->close();
    stati_->chiudi();
    coda_->svuota();
    if (timer_riassunto_->isActive()) scrivi_riassunto();
    timer_riassunto_->stop();
}

void ServerQuadrivo::annota(const QString& testo) const
{
    // Names and reasons come from the network: nothing in them may drive the terminal.
    registro_.scrivi(testo_visibile(testo));
}

void ServerQuadrivo::annota_evento(const QString& indirizzo, const QString& tipo,
                                   const QString& riga)
{
    if (riassunto_.da_scrivere(indirizzo, tipo)) annota(riga);
}

void ServerQuadrivo::scrivi_riassunto()
{
    for (const QString& r : riassunto_.chiudi_periodo(QStringLiteral("nell'ultimo minuto")))
        annota(r);
    pc_.scadi(adesso());
}

bool ServerQuadrivo::al_massimo()
{
    if (int(connessioni_.size()) < config_.massimo_connessioni) return false;
    sospendi_accettazione();
    annota_evento(QString(), QStringLiteral("connessioni al massimo"),
                  QStringLiteral("%1: le nuove attendono che se ne chiuda una")
                      .arg(quanti(qsizetype(connessioni_.size()), "connessione aperta",
                                  "connessioni aperte")));
    return true;
}

bool ServerQuadrivo::ammetti(const QString& indirizzo)
{
    int& aperte = per_indirizzo_[indirizzo];
    if (config_.massimo_per_indirizzo > 0 && aperte >= config_.massimo_per_indirizzo) {
        // One PC cannot take the places of the class.
        annota_evento(
            indirizzo, QStringLiteral("connessione chiusa: troppe connessioni"),
            QStringLiteral("%1 ha già %2: le altre sono chiuse")
                .arg(indirizzo, quanti(aperte, "connessione aperta", "connessioni aperte")));
        return false;
    }
    ++aperte;
    return true;
}

void ServerQuadrivo::accettazione_fallita(const QString& errore)
{
    // Out of descriptors or memory: wait for a connection to close, or a moment.
    annota_evento(QString(), QStringLiteral("errore nell'accettare una connessione"),
                  QStringLiteral("errore nell'accettare una connessione: %1").arg(errore));
    sospendi_accettazione();
    QTimer::singleShot(100, this, &ServerQuadrivo::accetta_di_nuovo);
}

void ServerQuadrivo::sospendi_accettazione()
{
    // Backpressure: the others wait in the system's queue until a connection closes.
    ascolto_.sospendi();
}

void ServerQuadrivo::accetta_di_nuovo()
{
    if (!ascolto_.in_pausa() || !ascolto_.in_ascolto() ||
        int(connessioni_.size()) >= config_.massimo_connessioni)
        return;
    ascolto_.riprendi();
}

void ServerQuadrivo::nuova_connessione(int presa, const QString& indirizzo, quint16 porta)
{
    if (++ultimo_numero_ == 0) ++ultimo_numero_;
    connessioni_.erase(presa);
    Connessione& c = connessioni_.try_emplace(presa, config_.regole, adesso()).first->second;
    c.numero = ultimo_numero_;
    c.indirizzo = indirizzo;
    c.porta = porta;
    if (!timer_scadenze_->isActive()) timer_scadenze_->start();
    // The access code has often come with the connection: a download is then served at once.
    const CodaEsiti::Biglietto b = biglietto(presa, c.numero);
    ascolto_.leggi(presa);
    if (!trova(b)) return;
    if (QString perche; !ascolto_.segui_connessione(presa, &perche)) {
        annota_evento(
            indirizzo, QStringLiteral("connessione non seguita"),
            QStringLiteral("non riesco a seguire la connessione di %1: %2").arg(indirizzo, perche));
        chiudi_connessione(presa);
    }
}

void ServerQuadrivo::ricevuti(int presa, const Testo& dati)
{
    const auto it = connessioni_.find(presa);
    if (it != connessioni_.end()) esegui(presa, it->second.macchina.ricevuti(dati, adesso()));
}

void ServerQuadrivo::chiusa_dal_client(int presa)
{
    const auto it = connessioni_.find(presa);
    if (it != connessioni_.end()) esegui(presa, it->second.macchina.chiusa_dal_client());
}

void ServerQuadrivo::inviato(int presa)
{
    chiudi_connessione(presa);
}

Connessione* ServerQuadrivo::trova(CodaEsiti::Biglietto b)
{
    const auto it = connessioni_.find(int(quint32(b)));
    return it != connessioni_.end() && it->second.numero == quint32(b >> 32) ? &it->second
                                                                             : nullptr;
}

void ServerQuadrivo::esegui(int presa, const Passo& passo)
{
    const auto it = connessioni_.find(presa);
    if (it != connessioni_.end()) passi_->esegui(presa, it->second, passo);
}

void ServerQuadrivo::esito_scritto(CodaEsiti::Biglietto b, const EsitoRegistrato& esito,
                                   bool salvato)
{
    const int presa = int(quint32(b));
    if (!salvato) {
        // No acknowledgement: the student sees that the delivery failed.
        if (trova(b)) chiudi_connessione(presa);
        return;
    }
    if (Connessione* c = trova(b)) {
        c->macchina.risposta_in_corso(adesso());
        if (ascolto_.invia(presa, conferma_cifrata_)) chiudi_connessione(presa);
    }
    emit esito_registrato(esito.nome);
}

std::optional<Testo> ServerQuadrivo::registra_stato(const MessaggioStato& s,
                                                    const QString& indirizzo)
{
    OrdinePc ordine;
    const TabellaPc::Esito esito = pc_.aggiorna(s, indirizzo, adesso(), ordine);
    switch (esito) {
    case TabellaPc::Esito::Registrato: {
        emit stato_ricevuto();
        const RispostaStato r = ordine.fine ? RispostaStato::Fine : RispostaStato::Ok;
        // A client from before orders gets the plain reply: the end, never added time.
        if (s.nonce.isEmpty()) return componi_risposta_stato(r);
        return componi_ordine({r, ordine.extra_s}, s, chiave_ordini_);
    }
    case TabellaPc::Esito::TroppoFrequente:
        annota_evento(indirizzo, QStringLiteral("stati troppo frequenti"),
                      QStringLiteral("%1 manda stati troppo spesso: ignorati").arg(indirizzo));
        break;
    case TabellaPc::Esito::TabellaPiena:
        annota_evento(
            indirizzo, QStringLiteral("troppi PC"),
            QStringLiteral("troppi PC nella tabella: stato di %1 ignorato").arg(indirizzo));
        break;
    }
    return std::nullopt;
}

void ServerQuadrivo::termina_per_tutti(const QString& chi)
{
    if (pc_.fine_ordinata()) return;
    pc_.ordina_fine(chi, QDateTime::currentDateTime());
    annota(QStringLiteral("test terminato per tutti alle %2 (%1)")
               .arg(chi, pc_.quando_fine().toString(QStringLiteral("HH:mm:ss"))));
}

bool ServerQuadrivo::aggiungi_tempo(const QString& id, int secondi, const QString& chi)
{
    const QDateTime ora = QDateTime::currentDateTime();
    if (!pc_.aggiungi_tempo(id, secondi, chi, ora)) return false;
    const QStringList parti = id.split(QLatin1Char('\n'));
    annota(QStringLiteral("%1 minuti in più a %2 (%3) alle %4 (%5)")
               .arg(QString::number(secondi / 60.0), parti.value(1), parti.value(0),
                    ora.toString(QStringLiteral("HH:mm:ss")), chi));
    return true;
}

bool ServerQuadrivo::termina_uno(const QString& id, const QString& chi)
{
    const QDateTime ora = QDateTime::currentDateTime();
    if (!pc_.termina_uno(id, chi, ora)) return false;
    const QStringList parti = id.split(QLatin1Char('\n'));
    annota(QStringLiteral("test terminato per %1 (%2) alle %3 (%4)")
               .arg(parti.value(1), parti.value(0), ora.toString(QStringLiteral("HH:mm:ss")), chi));
    return true;
}

void ServerQuadrivo::controlla_scadenze()
{
    if (connessioni_.empty()) {
        timer_scadenze_->stop();
        return;
    }
    const qint64 ora = adesso();
    std::vector<CodaEsiti::Biglietto> in_quiete;
    std::vector<CodaEsiti::Biglietto> scadute;
    for (const auto& [presa, c] : connessioni_) {
        if (c.macchina.quiete() != 0 && ora >= c.macchina.quiete())
            in_quiete.push_back(biglietto(presa, c.numero));
        if (c.macchina.scadenza() != 0 && ora >= c.macchina.scadenza())
            scadute.push_back(biglietto(presa, c.numero));
    }
    // Each looks its connection up again: an earlier one may have closed it.
    for (const CodaEsiti::Biglietto b : in_quiete)
        if (Connessione* c = trova(b)) esegui(int(quint32(b)), c->macchina.fine_quiete(ora));
    for (const CodaEsiti::Biglietto b : scadute)
        if (Connessione* c = trova(b)) esegui(int(quint32(b)), c->macchina.fine_attesa());
}

void ServerQuadrivo::chiudi_connessione(int presa)
{
    const auto it = connessioni_.find(presa);
    if (it == connessioni_.end()) return;
    const QString indirizzo = std::move(it->second.indirizzo);
    connessioni_.erase(it);
    ascolto_.chiudi(presa);
    const auto aperte = per_indirizzo_.find(indirizzo);
    if (aperte != per_indirizzo_.end() && --*aperte <= 0) per_indirizzo_.erase(aperte);
    if (ascolto_.in_pausa()) accetta_di_nuovo();
    emit connessione_chiusa();
}
