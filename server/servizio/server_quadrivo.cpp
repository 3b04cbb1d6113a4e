#include "server/servizio/server_quadrivo.h"

#include "server/servizio/indirizzo.h"

#include "core/protocollo.h"
#include "core/testo_sicuro.h"
#include "scramble/cripto.h"
#include "server/esiti/record_esiti.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <cerrno>
#include <cstdio>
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

// The refused message as stored: the password field is never kept.
QByteArray da_conservare(const Testo& chiaro)
{
    Testo c = chiaro.left(4096);
    for (qsizetype i = 0; i < qMin(c.size(), qsizetype(larghezza_password)); ++i)
        c[i] = '*';
    return c;
}

} // namespace

ServerQuadrivo::ServerQuadrivo(ConfigurazioneServer configurazione, QObject* parent)
    : QObject(parent), config_(std::move(configurazione)), pc_(config_.pc)
{
    const int chiave = config_.impostazioni.chiave_iniziale_testo;
    regole_.chiave = chiave;
    regole_.codice = config_.impostazioni.codice_client;
    regole_.attesi.pwd_consegna = config_.questionario.pwd_consegna;
    regole_.attesi.domande = config_.questionario.domande;
    regole_.kill_a_tutti = config_.kill;
    regole_.attesa_ms = config_.attesa_ms;
    regole_.quiete_ms = config_.quiete_ms;
    regole_.massimo_byte = config_.massimo_byte;
    regole_.attesa_dopo_kill_ms = config_.attesa_dopo_kill_ms;
    descrizione_ = descrivi_questionario(config_.questionario);
    // The key restarts with every message, so every client gets the same bytes: scramble once.
    questionario_cifrato_ = cifrato(config_.questionario.testo, chiave);
    kill_cifrato_ = cifrato(risposta_kill, chiave);
    conferma_cifrata_ = cifrato(risposta_conferma, chiave);
    stato_ok_cifrato_ = cifrato(componi_risposta_stato(RispostaStato::Ok), chiave);
    stato_fine_cifrato_ = cifrato(componi_risposta_stato(RispostaStato::Fine), chiave);

    timer_stati_ = new QTimer(this);
    timer_stati_->setSingleShot(true);
    timer_stati_->setInterval(config_.raccolta_stati_ms);
    connect(timer_stati_, &QTimer::timeout, this, &ServerQuadrivo::datagrammi_stato);
    timer_esiti_ = new QTimer(this);
    timer_esiti_->setSingleShot(true);
    timer_esiti_->setInterval(0);
    connect(timer_esiti_, &QTimer::timeout, this, &ServerQuadrivo::scrivi_esiti);
    timer_scaricamenti_ = new QTimer(this);
    timer_scaricamenti_->setSingleShot(true);
    timer_scaricamenti_->setInterval(config_.intervallo_scaricamenti_ms);
    connect(timer_scaricamenti_, &QTimer::timeout, this, &ServerQuadrivo::scrivi_scaricamenti);
    orologio_.start();
    // One coarse sweep for every connection's deadlines: a timer per connection costs a walk
    // of Qt's timer list on every start and stop, quadratic with thousands of clients.
    timer_scadenze_ = new QTimer(this);
    timer_scadenze_->setInterval(25);
    connect(timer_scadenze_, &QTimer::timeout, this, &ServerQuadrivo::controlla_scadenze);
    timer_riassunto_ = new QTimer(this);
    timer_riassunto_->setInterval(config_.riassunto_ms);
    connect(timer_riassunto_, &QTimer::timeout, this, &ServerQuadrivo::scrivi_riassunto);
    prepara_rete();
}

ServerQuadrivo::~ServerQuadrivo()
{
    chiudi();
    libera_rete();
}

quint16 ServerQuadrivo::ascolta(const QHostAddress& indirizzo, quint16 porta, QString* errore)
{
    QString e;
    if (!archivio_.aperto() &&
        (!archivio_.apri(config_.percorso_esiti, config_.sincronia, false, e) ||
         !archivio_.controlla_per_il_servizio(e) ||
         !archivio_.conta_scartati(scartati_salvati_, e))) {
        if (errore) *errore = e;
        return 0;
    }
    scartati_salvati_in_tutto_ = 0;
    for (const int n : std::as_const(scartati_salvati_))
        scartati_salvati_in_tutto_ += n;
    if (!rete_pronta(errore)) return 0;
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
        const QString dove = QStringLiteral("%1:%2").arg(indirizzo.toString()).arg(porta);
        switch (ascoltatore_->serverError()) {
        case QAbstractSocket::SocketAccessError:
            // Never advise root: the packaged service holds just the capability for this.
            e = QStringLiteral("non ho il permesso di usare la porta %1: le porte sotto 1024 "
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
            break;
        case QAbstractSocket::AddressInUseError:
            e = QStringLiteral("la porta %1 è già in uso (un altro server è già avviato?): "
                               "chiudilo o scegli un'altra porta con --port")
                    .arg(porta);
            break;
        default:
            e = QStringLiteral("non riesco ad ascoltare su %1: %2")
                    .arg(dove, ascoltatore_->errorString());
        }
        if (errore) *errore = e;
        return 0;
    }
    if (!segui_ascolto(errore)) return 0;
    apri_stati(ascoltatore_->serverAddress(), ascoltatore_->serverPort());
    annota(QStringLiteral("in ascolto su %1 porta %2, %3%4")
               .arg(indirizzo == QHostAddress::Any ? QStringLiteral("tutti gli indirizzi")
                                                   : indirizzo.toString())
               .arg(ascoltatore_->serverPort())
               .arg(quante_domande(config_.questionario.domande.size()))
               .arg(config_.kill ? QStringLiteral(", risponde KILL a tutti") : QString()));
    per_gli_studenti_ =
        indirizzi_raggiungibili(ascoltatore_->serverAddress(), ascoltatore_->serverPort());
    timer_riassunto_->start();
    return ascoltatore_->serverPort();
}

void ServerQuadrivo::chiudi()
{
    lascia_ascolto();
    in_pausa_ = false;
    if (ascoltatore_) ascoltatore_->close();
    delete std::exchange(stati_, nullptr);
    // A lock held by another program gets a few more seconds; what still cannot be written is
    // in the log, line by line.
    for (int tentativo = 0;
         tentativo < 25 && (!esiti_in_coda_.isEmpty() || !scartati_in_coda_.isEmpty() ||
                            !non_conservati_in_coda_.isEmpty());
         ++tentativo) {
        if (tentativo > 0) QThread::msleep(200);
        scrivi_esiti();
    }
    timer_esiti_->stop();
    for (const EsitoInCoda& e : std::exchange(esiti_in_coda_, {}))
        annota(QStringLiteral("ERRORE: risultato NON salvato, file bloccato: %1 (%2, %3) %4/%5")
                   .arg(e.esito.nome, e.esito.ip_messaggio, e.esito.ip_connessione)
                   .arg(e.esito.esatte)
                   .arg(e.esito.totale));
    if (!scaricamenti_in_coda_.isEmpty()) scrivi_scaricamenti();
    if (timer_riassunto_->isActive()) scrivi_riassunto();
    timer_riassunto_->stop();
}

void ServerQuadrivo::annota(const QString& testo) const
{
    // Names and reasons come from the network: nothing in them may drive the terminal.
    const QString riga = testo_visibile(testo);
    if (config_.registro) {
        config_.registro(riga);
        return;
    }
    const QByteArray r = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd "
                                                                               "HH:mm:ss ")) +
                          riga + QLatin1Char('\n'))
                             .toLocal8Bit();
    std::fwrite(r.constData(), 1, size_t(r.size()), stderr);
    std::fflush(stderr);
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
                  QStringLiteral("%1 connessioni aperte: le nuove attendono che se ne "
                                 "chiuda una")
                      .arg(connessioni_.size()));
    return true;
}

bool ServerQuadrivo::ammetti(const QString& indirizzo)
{
    int& aperte = per_indirizzo_[indirizzo];
    if (config_.massimo_per_indirizzo > 0 && aperte >= config_.massimo_per_indirizzo) {
        // One PC cannot take the places of the class.
        annota_evento(indirizzo, QStringLiteral("connessione chiusa: troppe connessioni"),
                      QStringLiteral("%1 ha già %2 connessioni aperte: le altre sono chiuse")
                          .arg(indirizzo)
                          .arg(aperte));
        return false;
    }
    ++aperte;
    return true;
}

void ServerQuadrivo::nuova_connessione(int descrittore, const QString& indirizzo, quint16 porta)
{
    if (++ultimo_numero_ == 0) ++ultimo_numero_; // 0 is the listening socket
    connessioni_.erase(descrittore);
    Connessione& c = connessioni_.try_emplace(descrittore, regole_, adesso()).first->second;
    c.numero = ultimo_numero_;
    c.indirizzo = indirizzo;
    c.porta = porta;
    if (!timer_scadenze_->isActive()) timer_scadenze_->start();
    // The access code has often come with the connection: a download is then served at once,
    // without ever entering the epoll set.
    const Riferimento r{descrittore, c.numero};
    leggi(descrittore);
    Connessione* ancora = trova(r);
    if (ancora && !ancora->osservata && !osserva(descrittore, *ancora, false)) {
        annota_evento(indirizzo, QStringLiteral("connessione non seguita"),
                      QStringLiteral("non riesco a seguire la connessione di %1: %2")
                          .arg(indirizzo, qt_error_string(errno)));
        chiudi_connessione(descrittore);
    }
}

ServerQuadrivo::Connessione* ServerQuadrivo::trova(const Riferimento& r)
{
    const auto it = connessioni_.find(r.descrittore);
    return it != connessioni_.end() && it->second.numero == r.numero ? &it->second : nullptr;
}

bool ServerQuadrivo::invia(int descrittore, Connessione& c, const Testo& dati)
{
    c.uscita = dati;
    c.inviati = 0;
    return continua_invio(descrittore, c);
}

void ServerQuadrivo::esegui(int descrittore, const Passo& passo)
{
    const auto it = connessioni_.find(descrittore);
    if (it == connessioni_.end()) return;
    Connessione& c = it->second;
    const QString& indirizzo = c.indirizzo;
    switch (passo.cosa) {
    case Passo::Cosa::Niente:
        return;
    case Passo::Cosa::Questionario:
    case Passo::Cosa::Kill:
        rispondi(descrittore, c, passo.cosa == Passo::Cosa::Kill, passo.forse_esiti);
        return;
    case Passo::Cosa::Registra:
        registra(descrittore, c, passo.esiti);
        return;
    case Passo::Cosa::Scarta:
        scarta(descrittore, c, passo.motivo, passo.sempre);
        return;
    case Passo::Cosa::Stato: {
        const RispostaStato r = registra_stato(passo.stato, indirizzo).value_or(RispostaStato::Ok);
        if (invia(descrittore, c,
                  r == RispostaStato::Fine ? stato_fine_cifrato_ : stato_ok_cifrato_))
            chiudi_connessione(descrittore);
        return;
    }
    case Passo::Cosa::StatoErrato:
        // Only logged: a status is no result, and the refused results stay the teacher's list.
        annota_evento(indirizzo, QStringLiteral("stato scartato"),
                      QStringLiteral("stato di %1 scartato: %2").arg(indirizzo, passo.motivo));
        chiudi_connessione(descrittore);
        return;
    case Passo::Cosa::Chiudi:
        break;
    }
    const qsizetype byte = c.macchina.chiaro().size();
    switch (passo.evento) {
    case Passo::Evento::Nessuno:
        break;
    case Passo::Evento::Muta:
        annota_evento(indirizzo, QStringLiteral("connessione muta chiusa"),
                      QStringLiteral("%1 non ha inviato nulla: connessione chiusa").arg(indirizzo));
        break;
    case Passo::Evento::PochiByte:
        annota_evento(indirizzo, QStringLiteral("connessione chiusa dopo pochi byte"),
                      QStringLiteral("%1 ha inviato solo %2 byte: connessione chiusa")
                          .arg(indirizzo)
                          .arg(byte));
        break;
    case Passo::Evento::ChiusaPochiByte:
        annota_evento(indirizzo, QStringLiteral("chiusa dopo pochi byte"),
                      QStringLiteral("%1 ha chiuso dopo %2 byte").arg(indirizzo).arg(byte));
        break;
    case Passo::Evento::StatoIncompleto:
        annota_evento(indirizzo, QStringLiteral("stato incompleto"),
                      QStringLiteral("stato incompleto da %1: connessione chiusa").arg(indirizzo));
        break;
    case Passo::Evento::RispostaNonLetta:
        annota_evento(indirizzo, QStringLiteral("risposta non letta"),
                      QStringLiteral("%1 non ha letto la risposta in tempo").arg(indirizzo));
        break;
    }
    chiudi_connessione(descrittore);
}

void ServerQuadrivo::registra(int descrittore, Connessione& c, const AnalisiEsiti& a)
{
    EsitoRegistrato e = esito_dal_messaggio(a, c.macchina.chiaro());
    e.ricevuto = QDateTime::currentDateTimeUtc();
    e.questionario = config_.nome_questionario;
    e.ip_connessione = c.indirizzo;
    e.impronta_questionario = descrizione_.impronta;
    e.titolo_questionario = descrizione_.titolo;
    // What this PC last reported from the same address; a status never changes a stored result.
    if (const auto u = pc_.uscite(e.nome, c.indirizzo)) {
        e.uscite = u->volte;
        e.secondi_fuori = u->secondi;
    }
    esiti_in_coda_.append({{descrittore, c.numero}, e});
    // Results that complete in the same turn of the event loop share one commit.
    if (!timer_esiti_->isActive()) timer_esiti_->start();
}

std::optional<RispostaStato> ServerQuadrivo::registra_stato(const MessaggioStato& s,
                                                            const QString& indirizzo)
{
    RispostaStato risposta = RispostaStato::Ok;
    const TabellaPc::Esito esito = pc_.aggiorna(s, indirizzo, adesso(), risposta);
    switch (esito) {
    case TabellaPc::Esito::Registrato:
        emit stato_ricevuto();
        return risposta;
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

void ServerQuadrivo::apri_stati(const QHostAddress& indirizzo, quint16 porta)
{
    delete std::exchange(stati_, nullptr);
    auto* u = new QUdpSocket(this);
    // Where the downloads are served, so a firewall rule for the port covers both.
    if (!u->bind(indirizzo, porta)) {
        annota(QStringLiteral("stati dei PC non disponibili (%1): la pagina li vedrà solo alla "
                              "consegna")
                   .arg(u->errorString()));
        delete u;
        return;
    }
    stati_ = u;
    // A datagram is not read at once: the ones of the next few milliseconds are read with it,
    // so a class of thousands wakes the server a few times a second instead of once a status.
    // Until they are read Qt stops watching the socket, and an idle server never wakes.
    stati_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    connect(stati_, &QUdpSocket::readyRead, this, [this] {
        if (!timer_stati_->isActive()) timer_stati_->start();
    });
}

void ServerQuadrivo::datagrammi_stato()
{
    const int chiave = config_.impostazioni.chiave_iniziale_testo;
    // Bounded per turn, so downloads and results get theirs; the rest wakes the loop again.
    for (int n = 0; n < 4096 && stati_ && stati_->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = stati_->receiveDatagram(massimo_byte_stato + 1);
        if (!d.isValid()) break;
        const QString indirizzo = indirizzo_scritto(d.senderAddress());
        const qint64 secondo = adesso() / 1000;
        if (secondo != secondo_stati_) {
            secondo_stati_ = secondo;
            stati_per_indirizzo_.clear();
        }
        if (config_.massimo_per_indirizzo > 0 &&
            ++stati_per_indirizzo_[indirizzo] > config_.massimo_per_indirizzo) {
            annota_evento(indirizzo, QStringLiteral("stati troppo frequenti"),
                          QStringLiteral("%1 manda stati troppo spesso: ignorati").arg(indirizzo));
            continue;
        }
        Testo chiaro = d.data();
        cripto_testo(chiaro, chiave);
        const AnalisiStato a =
            chiaro.size() > massimo_byte_stato
                ? AnalisiStato{AnalisiStato::Esito::Errato, QStringLiteral("troppo lungo"), {}}
                : analizza_stato(chiaro, true);
        if (a.esito != AnalisiStato::Esito::Completo) {
            annota_evento(indirizzo, QStringLiteral("stato scartato"),
                          QStringLiteral("stato di %1 scartato: %2").arg(indirizzo, a.motivo));
            continue;
        }
        // Only a status that was taken is answered, and the reply is shorter than any status:
        // a forged sender address cannot turn the server into an amplifier.
        if (const auto r = registra_stato(a.stato, indirizzo))
            stati_->writeDatagram(*r == RispostaStato::Fine ? stato_fine_cifrato_
                                                            : stato_ok_cifrato_,
                                  d.senderAddress(), d.senderPort());
    }
}

void ServerQuadrivo::termina_per_tutti(const QString& chi)
{
    if (pc_.fine_ordinata()) return;
    pc_.ordina_fine(chi, QDateTime::currentDateTime());
    annota(QStringLiteral("test terminato per tutti alle %2 (%1)")
               .arg(chi, pc_.quando_fine().toString(QStringLiteral("HH:mm:ss"))));
}

void ServerQuadrivo::rispondi(int descrittore, Connessione& c, bool kill, bool forse_esiti)
{
    const QString indirizzo = c.indirizzo;
    scaricamenti_in_coda_.append({QDateTime::currentDateTimeUtc(), indirizzo, kill, c.porta});
    if (!timer_scaricamenti_->isActive()) timer_scaricamenti_->start();
    // Every client gets the same bytes: they go from the server's one copy straight to the
    // kernel, which nearly always takes them at once.
    const bool inviato = invia(descrittore, c, kill ? kill_cifrato_ : questionario_cifrato_);
    bool mezza_chiusura = false;
    // Ten bytes that were not the code may be the start of a results message whose rest is
    // late: the client gets its KILL and the end of the stream, and what it still sends is kept.
    if (forse_esiti && inviato && chiudi_invio(descrittore)) {
        mezza_chiusura = true;
        c.macchina.dopo_kill(adesso());
    }
    // `c` is gone once the connection is closed; one with bytes still to send closes when they
    // have gone.
    if (!mezza_chiusura && inviato) chiudi_connessione(descrittore);
    if (kill) {
        annota_evento(indirizzo, QStringLiteral("KILL inviato"),
                      QStringLiteral("KILL inviato a %1%2")
                          .arg(indirizzo, config_.kill
                                              ? QString()
                                              : QStringLiteral(" (codice di accesso errato)")));
        emit kill_inviato(indirizzo);
    } else {
        annota_evento(indirizzo, QStringLiteral("questionario inviato"),
                      QStringLiteral("questionario inviato a %1").arg(indirizzo));
        emit questionario_inviato(indirizzo);
    }
}

void ServerQuadrivo::controlla_scadenze()
{
    if (connessioni_.empty()) {
        timer_scadenze_->stop();
        return;
    }
    const qint64 ora = adesso();
    std::vector<Riferimento> in_quiete;
    std::vector<Riferimento> scadute;
    for (const auto& [descrittore, c] : connessioni_) {
        if (c.macchina.quiete() != 0 && ora >= c.macchina.quiete())
            in_quiete.push_back({descrittore, c.numero});
        if (c.macchina.scadenza() != 0 && ora >= c.macchina.scadenza())
            scadute.push_back({descrittore, c.numero});
    }
    // Each looks its connection up again: an earlier one may have closed it.
    for (const Riferimento& r : in_quiete)
        if (Connessione* c = trova(r)) esegui(r.descrittore, c->macchina.fine_quiete(ora));
    for (const Riferimento& r : scadute)
        if (Connessione* c = trova(r)) esegui(r.descrittore, c->macchina.fine_attesa());
}

void ServerQuadrivo::scarta(int descrittore, Connessione& c, const QString& motivo,
                            bool sempre_da_conservare)
{
    int& salvati = scartati_salvati_[c.indirizzo];
    if (sempre_da_conservare || (salvati < config_.scartati_per_indirizzo &&
                                 scartati_salvati_in_tutto_ < config_.scartati_in_tutto)) {
        ++salvati;
        ++scartati_salvati_in_tutto_;
        scartati_in_coda_.append({QDateTime::currentDateTimeUtc(), c.indirizzo, motivo,
                                  da_conservare(c.macchina.chiaro())});
    } else {
        ++non_conservati_in_coda_[c.indirizzo];
    }
    if (!timer_esiti_->isActive()) timer_esiti_->start();
    annota_evento(
        c.indirizzo, QStringLiteral("messaggio scartato"),
        QStringLiteral("messaggio di %1 scartato, nessuna conferma: %2").arg(c.indirizzo, motivo));
    const QString perche = motivo; // `motivo` may live in the connection that is closed here
    chiudi_connessione(descrittore);
    emit messaggio_scartato(perche);
}

void ServerQuadrivo::chiusa_dal_client(int descrittore)
{
    const auto it = connessioni_.find(descrittore);
    if (it != connessioni_.end()) esegui(descrittore, it->second.macchina.chiusa_dal_client());
}

void ServerQuadrivo::chiudi_connessione(int descrittore)
{
    const auto it = connessioni_.find(descrittore);
    if (it == connessioni_.end()) return;
    const QString indirizzo = std::move(it->second.indirizzo);
    connessioni_.erase(it);
    chiudi_presa(descrittore);
    const auto aperte = per_indirizzo_.find(indirizzo);
    if (aperte != per_indirizzo_.end() && --*aperte <= 0) per_indirizzo_.erase(aperte);
    if (in_pausa_) accetta_di_nuovo();
    emit connessione_chiusa();
}

bool ServerQuadrivo::file_al_suo_posto()
{
    QString avviso;
    QString errore;
    const bool ok = archivio_.verifica_file(avviso, errore);
    if (!avviso.isEmpty()) annota(avviso);
    if (!ok) annota(QStringLiteral("ERRORE: %1").arg(errore));
    return ok;
}

void ServerQuadrivo::scrivi_esiti()
{
    Errore errore;
    // Whatever happened to the file, it is put right before anything else is written.
    const bool file_buono = file_al_suo_posto();
    bool bloccato = false;
    if (file_buono && !scartati_in_coda_.isEmpty()) {
        const QList<Scartato> scartati = std::exchange(scartati_in_coda_, {});
        if (!archivio_.registra_scartati(scartati, errore)) {
            if (ArchivioEsiti::bloccato(errore)) {
                bloccato = true;
                scartati_in_coda_ = scartati + scartati_in_coda_;
            } else {
                annota(QStringLiteral("ERRORE: %1 messaggi scartati non salvati: %2")
                           .arg(scartati.size())
                           .arg(errore.messaggio));
            }
        }
    }
    if (file_buono && !bloccato && !non_conservati_in_coda_.isEmpty()) {
        const QHash<QString, qint64> conteggi = std::exchange(non_conservati_in_coda_, {});
        if (!archivio_.registra_non_conservati(conteggi, errore)) {
            if (ArchivioEsiti::bloccato(errore)) {
                bloccato = true;
                for (auto it = conteggi.begin(); it != conteggi.end(); ++it)
                    non_conservati_in_coda_[it.key()] += it.value();
            } else {
                annota(QStringLiteral("ERRORE: conteggio dei messaggi scartati non salvato: %1")
                           .arg(errore.messaggio));
            }
        }
    }
    if (esiti_in_coda_.isEmpty() && !bloccato) return;
    QList<EsitoRegistrato> esiti;
    for (const EsitoInCoda& e : std::as_const(esiti_in_coda_))
        esiti.append(e.esito);
    bool salvati =
        file_buono && !bloccato && !esiti.isEmpty() && archivio_.registra_esiti(esiti, errore);
    if (!salvati && (bloccato || ArchivioEsiti::bloccato(errore))) {
        // Another program holds the file: nothing is acknowledged until it is committed, and
        // the event loop goes on serving downloads meanwhile.
        if (!avviso_blocco_dato_)
            annota(QStringLiteral("il file dei risultati è bloccato da un altro programma: %1 "
                                  "risultati attendono di essere salvati, riprovo")
                       .arg(esiti_in_coda_.size()));
        avviso_blocco_dato_ = true;
        timer_esiti_->start(config_.riprova_ms);
        return;
    }
    if (avviso_blocco_dato_) {
        annota(QStringLiteral("il file dei risultati non è più bloccato"));
        avviso_blocco_dato_ = false;
    }
    timer_esiti_->setInterval(0);
    if (esiti.isEmpty()) return;
    // A commit into a file that was just deleted or replaced would be lost: acknowledge only
    // what is in the file at the path.
    if (salvati && !file_al_suo_posto()) {
        salvati = false;
        errore.messaggio = QStringLiteral("il file dei risultati non è più al suo posto");
    }
    const QList<EsitoInCoda> coda = std::exchange(esiti_in_coda_, {});
    for (const EsitoInCoda& e : coda) {
        const EsitoRegistrato& r = e.esito;
        const QString chi = QStringLiteral("%1 (%2, %3) %4/%5")
                                .arg(r.nome, r.ip_messaggio, r.ip_connessione)
                                .arg(r.esatte)
                                .arg(r.totale);
        if (!salvati) {
            // No acknowledgement: the student sees that the delivery failed and the teacher has
            // the result in the log.
            annota(QStringLiteral("ERRORE: risultato NON salvato (%1), nessuna conferma: %2")
                       .arg(errore.messaggio, chi));
            if (trova(e.connessione)) chiudi_connessione(e.connessione.descrittore);
            continue;
        }
        annota(QStringLiteral("risultato registrato: %1").arg(chi));
        if (Connessione* c = trova(e.connessione)) {
            c->macchina.risposta_in_corso(adesso());
            if (invia(e.connessione.descrittore, *c, conferma_cifrata_))
                chiudi_connessione(e.connessione.descrittore);
        }
        emit esito_registrato(r.nome);
    }
}

void ServerQuadrivo::scrivi_scaricamenti()
{
    Errore errore;
    if (!archivio_.aperto() || scaricamenti_in_coda_.isEmpty() || !file_al_suo_posto()) return;
    const QList<Scaricamento> scaricamenti = std::exchange(scaricamenti_in_coda_, {});
    if (archivio_.registra_scaricamenti(scaricamenti, errore)) return;
    if (ArchivioEsiti::bloccato(errore) &&
        scaricamenti.size() + scaricamenti_in_coda_.size() < 100000) {
        // Tried again later; the questionnaire itself has already gone.
        scaricamenti_in_coda_ = scaricamenti + scaricamenti_in_coda_;
        if (!timer_scaricamenti_->isActive()) timer_scaricamenti_->start();
        return;
    }
    annota(QStringLiteral("ERRORE: %1 scaricamenti non salvati: %2")
               .arg(scaricamenti.size())
               .arg(errore.messaggio));
}
