/*
 * Serves the questionnaire and collects the results on one event loop. The listener reports what
 * happens on each socket; the connection's machine turns it into a Passo, and esegui() carries
 * that out. A result is not acknowledged on arrival: registra() queues it under a ticket, and
 * esito_scritto() replies once the queue says it was saved. Statuses from connections and from
 * datagrams meet in registra_stato(). A step may close its connection and destroy its entry in
 * connessioni_, so code that goes on after one must use a copy or look the connection up again by
 * ticket.
 */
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
            // Link-local addresses (169.254.x.x) are ones a PC gives itself when the network
            // assigns none. The port is the same for all entries, so comparing the whole text
            // drops an address met twice.
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLinkLocal() &&
                !rete.contains(con_porta(a)))
                rete.append(con_porta(a));
        }
    }
    // The loopback address is added only when no network address was found, so the list is never
    // empty.
    if (rete.isEmpty())
        rete.append(con_porta(QHostAddress(QHostAddress::LocalHost)) +
                    QStringLiteral(" (nessuna rete: solo da questo PC)"));
    return rete;
}

Testo cifrato(Testo testo, int chiave)
{
    // The parameter is the function's own copy, scrambled in place: the configuration keeps its
    // text in clear.
    cripto_testo(testo, chiave);
    return testo;
}

} // namespace

// Turns a failed listen into a line the teacher can act on: a forbidden port and a port in use get
// advice, and other errors get the system's own text.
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

// Prepares all that needs no open port; ascolta() does the rest. registro_ and pc_ are built from
// config_, and members are initialised in the order the class declares them, so config_ must stay
// declared before both.
ServerQuadrivo::ServerQuadrivo(ConfigurazioneServer configurazione, QObject* parent)
    : QObject(parent), config_(std::move(configurazione)), registro_(config_.registro),
      pc_(config_.pc)
{
    const int chiave = config_.impostazioni.chiave_iniziale_testo;
    // A reference, so the key, the code and the expected answers are written into config_.regole
    // itself, which nuova_connessione() hands to each new machine.
    RegoleConnessione& regole = config_.regole;
    regole.chiave = chiave;
    regole.codice = config_.impostazioni.codice_client;
    regole.attesi.pwd_consegna = config_.questionario.pwd_consegna;
    regole.attesi.domande = config_.questionario.domande;
    // Worked out once here, then copied by registra() into each result.
    descrizione_ = descrivi_questionario(config_.questionario);
    // The key restarts with every message, so every client gets the same bytes: scramble once.
    questionario_cifrato_ = cifrato(config_.questionario.testo, chiave);
    kill_cifrato_ = cifrato(risposta_kill, chiave);
    conferma_cifrata_ = cifrato(risposta_conferma, chiave);
    stato_ok_cifrato_ = cifrato(componi_risposta_stato(RispostaStato::Ok), chiave);
    stato_fine_cifrato_ = cifrato(componi_risposta_stato(RispostaStato::Fine), chiave);

    OpzioniCodaEsiti coda;
    coda.percorso = config_.percorso_esiti;
    coda.sincronia = config_.sincronia;
    coda.scartati_per_indirizzo = config_.scartati_per_indirizzo;
    coda.scartati_in_tutto = config_.scartati_in_tutto;
    coda.riprova_ms = config_.riprova_ms;
    coda.intervallo_scaricamenti_ms = config_.intervallo_scaricamenti_ms;
    // The queue answers through the second callback, with the ticket that registra() gave it and
    // whether the result was saved.
    coda_ = new CodaEsiti(
        coda, [this](const QString& riga) { annota(riga); },
        [this](CodaEsiti::Biglietto b, const EsitoRegistrato& e, bool salvato) {
            esito_scritto(b, e, salvato);
        },
        this);

    RicezioneStati::Uso uso;
    // Statuses that come by datagram take the same path as those that come over a connection, so
    // both share one table and its limits.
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
    // A deadline is acted on at the first sweep after it: one at 1010 ms, with sweeps at 1000 and
    // 1025, is handled at 1025. The timer is not started here; nuova_connessione() does that, and
    // controlla_scadenze() stops it when no connection is left.
    timer_scadenze_->setInterval(25);
    connect(timer_scadenze_, &QTimer::timeout, this, &ServerQuadrivo::controlla_scadenze);
    timer_riassunto_ = new QTimer(this);
    timer_riassunto_->setInterval(config_.riassunto_ms);
    connect(timer_riassunto_, &QTimer::timeout, this, &ServerQuadrivo::scrivi_riassunto);
}

ServerQuadrivo::~ServerQuadrivo()
{
    // Harmless after an explicit chiudi(): the summary timer is stopped by then, so no second
    // summary is written. The timers and stati_ are children of this object and are deleted only
    // after this body, so they can still be used.
    chiudi();
}

// Returns the port in use, or 0 on failure, with the reason in `errore` when the caller passed
// one. The result can differ from `porta`: with 0 the system picks a free port, and serverPort()
// tells which.
quint16 ServerQuadrivo::ascolta(const QHostAddress& indirizzo, quint16 porta, QString* errore)
{
    QString e;
    // The store comes before the port, so no client can connect while there is nowhere to put its
    // result. A local string takes the reason because `errore` may be null.
    if (!coda_->apri(e)) {
        if (errore) *errore = e;
        return 0;
    }
    if (!ascolto_.pronto(errore)) return 0;
    // Made once and kept, so a new call after a refused port or after chiudi() uses the same
    // object.
    if (!ascoltatore_) {
        ascoltatore_ = new QTcpServer(this);
        // A whole class connects at once, and one PC may be reconnecting in a loop: the kernel
        // must queue them all (the system caps this at net.core.somaxconn).
#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
        ascoltatore_->setListenBacklogSize(8192);
#endif
    }
    bool ok = ascoltatore_->listen(indirizzo, porta);
    // Only the wildcard address falls back to IPv4; an address chosen explicitly is reported as
    // refused, never replaced by another.
    if (!ok && indirizzo == QHostAddress::Any &&
        ascoltatore_->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
        ok = ascoltatore_->listen(QHostAddress::AnyIPv4, porta); // a machine without IPv6
    if (!ok) {
        // After the second attempt these describe that attempt, not the first one.
        e = rifiuto_ascolto(ascoltatore_->serverError(), indirizzo, porta,
                            ascoltatore_->errorString());
        if (errore) *errore = e;
        return 0;
    }
    if (!ascolto_.segui(ascoltatore_, errore)) return 0;
    // The address and port actually bound, not the arguments: with port 0 or after the IPv4
    // fallback these differ, and the datagrams must arrive where the downloads do. A failure here
    // is only logged, and the server goes on without them.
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
    // Started last, once everything else has succeeded: chiudi() takes a running timer as the sign
    // that there is a summary to write.
    timer_riassunto_->start();
    return ascoltatore_->serverPort();
}

void ServerQuadrivo::chiudi()
{
    // The listener and the status socket go before the queue, so nothing new arrives behind what
    // svuota() is dealing with.
    ascolto_.lascia();
    if (ascoltatore_) ascoltatore_->close();
    stati_->chiudi();
    coda_->svuota();
    // Writes the period cut short by closing, which the timer would no longer reach.
    if (timer_riassunto_->isActive()) scrivi_riassunto();
    timer_riassunto_->stop();
}

void ServerQuadrivo::annota(const QString& testo) const
{
    // Names and reasons come from the network: nothing in them may drive the terminal.
    registro_.scrivi(testo_visibile(testo));
}

// For events that a client can cause over and over. riassunto_ decides by address and kind whether
// the line is written now, and scrivi_riassunto() writes what it has to say when the period ends.
// Events of the server as a whole pass no address.
void ServerQuadrivo::annota_evento(const QString& indirizzo, const QString& tipo,
                                   const QString& riga)
{
    if (riassunto_.da_scrivere(indirizzo, tipo)) annota(riga);
}

void ServerQuadrivo::scrivi_riassunto()
{
    for (const QString& r : riassunto_.chiudi_periodo(QStringLiteral("nell'ultimo minuto")))
        annota(r);
    // The PC table has no timer of its own: it is aged here, once every riassunto_ms and once more
    // on closing.
    pc_.scadi(adesso());
}

// More than a question: at the limit it also pauses accepting, and chiudi_connessione() resumes
// it. With a limit of 1000, the 1000th client is taken because 999 are open; the next time it is
// asked, it finds 1000 and pauses.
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
    // Creates the count at 0 for a new address. A refusal needs a count at or above a positive
    // limit, so it never leaves an empty entry behind.
    int& aperte = per_indirizzo_[indirizzo];
    // With a limit of 3, counts 0, 1 and 2 are let in and the fourth connection finds 3 and is
    // refused. A limit of 0 or less admits everyone, but the connections are still counted.
    if (config_.massimo_per_indirizzo > 0 && aperte >= config_.massimo_per_indirizzo) {
        // One PC cannot take the places of the class.
        annota_evento(indirizzo, QStringLiteral("connessione chiusa: troppe connessioni"),
                      QStringLiteral("%1 ha già %2 connessioni aperte: le altre sono chiuse")
                          .arg(indirizzo)
                          .arg(aperte));
        return false;
    }
    // The place is taken here, before the connection has an entry; chiudi_connessione() gives it
    // back.
    ++aperte;
    return true;
}

void ServerQuadrivo::accettazione_fallita(const QString& errore)
{
    // Out of descriptors or memory: wait for a connection to close, or a moment.
    annota_evento(QString(), QStringLiteral("errore nell'accettare una connessione"),
                  QStringLiteral("errore nell'accettare una connessione: %1").arg(errore));
    sospendi_accettazione();
    // With no connection open, none would ever close and resume accepting, so a timer must do it.
    // If a closing connection gets there first, this late call finds no pause and does nothing.
    QTimer::singleShot(100, this, &ServerQuadrivo::accetta_di_nuovo);
}

void ServerQuadrivo::sospendi_accettazione()
{
    // Backpressure: the others wait in the system's queue until a connection closes.
    ascolto_.sospendi();
}

void ServerQuadrivo::accetta_di_nuovo()
{
    // Called both by closing connections and by the retry timer, so it cannot assume anything: the
    // pause may be over, the listener shut, or the places still full.
    if (!ascolto_.in_pausa() || !ascolto_.in_ascolto() ||
        int(connessioni_.size()) >= config_.massimo_connessioni)
        return;
    ascolto_.riprendi();
}

void ServerQuadrivo::nuova_connessione(int presa, const QString& indirizzo, quint16 porta)
{
    // When the counter wraps it passes over 0, so no connection ever carries that number.
    if (++ultimo_numero_ == 0) ++ultimo_numero_;
    // The system reuses descriptors, and try_emplace leaves an existing entry untouched: without
    // this a new client would get the machine of an earlier one.
    connessioni_.erase(presa);
    Connessione& c = connessioni_.try_emplace(presa, config_.regole, adesso()).first->second;
    c.numero = ultimo_numero_;
    c.indirizzo = indirizzo;
    c.porta = porta;
    if (!timer_scadenze_->isActive()) timer_scadenze_->start();
    // The access code has often come with the connection: a download is then served at once.
    const CodaEsiti::Biglietto b = biglietto(presa, c.numero);
    // This may run the whole exchange, through ricevuti() and esegui(), and end by destroying `c`.
    // The ticket, taken beforehand, tells whether the same connection is still there; `c` itself
    // must not be touched again.
    ascolto_.leggi(presa);
    if (!trova(b)) return;
    if (QString perche; !ascolto_.segui_connessione(presa, &perche)) {
        annota_evento(
            indirizzo, QStringLiteral("connessione non seguita"),
            QStringLiteral("non riesco a seguire la connessione di %1: %2").arg(indirizzo, perche));
        // A connection that cannot be watched would never report anything more, so it is closed
        // and its place given back.
        chiudi_connessione(presa);
    }
}

void ServerQuadrivo::ricevuti(int presa, const Testo& dati)
{
    const auto it = connessioni_.find(presa);
    // The machine only decides and esegui() acts. Bytes for a connection no longer in the table
    // are dropped.
    if (it != connessioni_.end()) esegui(presa, it->second.macchina.ricevuti(dati, adesso()));
}

void ServerQuadrivo::chiusa_dal_client(int presa)
{
    const auto it = connessioni_.find(presa);
    if (it != connessioni_.end()) esegui(presa, it->second.macchina.chiusa_dal_client());
}

void ServerQuadrivo::inviato(int presa)
{
    // The delayed end of a reply that invia() could not hand over at once; the senders leave the
    // connection open for this call.
    chiudi_connessione(presa);
}

// Finds the connection a ticket was made for, or null. The low 32 bits are the descriptor, the
// high 32 the number: connection 5 on descriptor 12 has ticket 5 * 2^32 + 12 = 21474836492. If
// descriptor 12 now belongs to connection 6, the numbers differ and the result is null, so a late
// reply cannot reach the wrong client.
ServerQuadrivo::Connessione* ServerQuadrivo::trova(CodaEsiti::Biglietto b)
{
    const auto it = connessioni_.find(int(quint32(b)));
    return it != connessioni_.end() && it->second.numero == quint32(b >> 32) ? &it->second
                                                                             : nullptr;
}

// Carries out what a machine decided. Only Chiudi leaves the first switch by break: the second one
// logs why, and the close at the end follows. The caller must take the connection as gone
// afterwards.
void ServerQuadrivo::esegui(int presa, const Passo& passo)
{
    const auto it = connessioni_.find(presa);
    if (it == connessioni_.end()) return;
    Connessione& c = it->second;
    const QString& indirizzo = c.indirizzo;
    switch (passo.cosa) {
    case Passo::Cosa::Niente:
        return;
    case Passo::Cosa::Questionario:
    case Passo::Cosa::Kill:
        rispondi(presa, c, passo.cosa == Passo::Cosa::Kill, passo.forse_esiti);
        return;
    case Passo::Cosa::Registra:
        registra(presa, c, passo.esiti);
        return;
    case Passo::Cosa::Scarta:
        scarta(presa, c, passo.motivo, passo.sempre);
        return;
    case Passo::Cosa::Stato: {
        // A status that was not taken is still answered Ok here, so the client is not told; over
        // datagrams the same status gets no reply.
        const RispostaStato r = registra_stato(passo.stato, indirizzo).value_or(RispostaStato::Ok);
        // True means that all the bytes were handed over, so the connection can close now;
        // otherwise inviato() closes it later.
        if (ascolto_.invia(presa,
                           r == RispostaStato::Fine ? stato_fine_cifrato_ : stato_ok_cifrato_))
            chiudi_connessione(presa);
        return;
    }
    case Passo::Cosa::StatoErrato:
        // Only logged: a status is no result, and the refused results stay the teacher's list.
        annota_evento(indirizzo, QStringLiteral("stato scartato"),
                      QStringLiteral("stato di %1 scartato: %2").arg(indirizzo, passo.motivo));
        chiudi_connessione(presa);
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
    // Must come after the log lines: `indirizzo` refers into the connection that this destroys.
    chiudi_connessione(presa);
}

// Completes the result with what the server knows and queues it. Nothing is sent and the
// connection stays open: the reply waits for esito_scritto().
void ServerQuadrivo::registra(int presa, Connessione& c, const AnalisiEsiti& a)
{
    EsitoRegistrato e = esito_dal_messaggio(a, c.macchina.chiaro());
    // The time of arrival, set before queueing, so a slow or repeated write does not shift it.
    e.ricevuto = QDateTime::currentDateTimeUtc();
    e.questionario = config_.nome_questionario;
    e.ip_connessione = c.indirizzo;
    e.impronta_questionario = descrizione_.impronta;
    e.titolo_questionario = descrizione_.titolo;
    // What this PC last reported from the same address; a status never changes a stored result.
    if (const auto u = pc_.uscite(e.nome, c.indirizzo)) {
        // Only for a PC found in the table under this name and address; otherwise these fields
        // stay as esito_dal_messaggio() left them.
        e.uscite = u->volte;
        e.secondi_fuori = u->secondi;
        e.dopo_tempo = u->dopo_tempo;
    }
    // A ticket and not a pointer: the client may be gone, and its descriptor reused, before the
    // write is reported.
    coda_->esito(biglietto(presa, c.numero), e);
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
        // The machine learns when the reply starts, before it is sent: if bytes are left over, the
        // connection stays open and under the sweep of the deadlines.
        c->macchina.risposta_in_corso(adesso());
        if (ascolto_.invia(presa, conferma_cifrata_)) chiudi_connessione(presa);
    }
    // Outside the check above: a result that was saved counts even when its client left before the
    // acknowledgement.
    emit esito_registrato(esito.nome);
}

// Files a status in the table and returns the reply for its PC, or nothing when it was refused;
// each caller decides what a refusal means for its client.
std::optional<RispostaStato> ServerQuadrivo::registra_stato(const MessaggioStato& s,
                                                            const QString& indirizzo)
{
    RispostaStato risposta = RispostaStato::Ok;
    // `risposta` is filled in by the table, and is returned only when the status was registered.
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

void ServerQuadrivo::termina_per_tutti(const QString& chi)
{
    // The first order stands: a second one changes neither who gave it nor its time.
    if (pc_.fine_ordinata()) return;
    pc_.ordina_fine(chi, QDateTime::currentDateTime());
    // Both values go in with a single arg() call, so a marker such as %2 inside `chi` stays as
    // text and does not take the time.
    annota(QStringLiteral("test terminato per tutti alle %2 (%1)")
               .arg(chi, pc_.quando_fine().toString(QStringLiteral("HH:mm:ss"))));
}

void ServerQuadrivo::rispondi(int presa, Connessione& c, bool kill, bool forse_esiti)
{
    // A copy, because the log lines and signals below still need the address after the connection
    // may have been destroyed.
    const QString indirizzo = c.indirizzo;
    coda_->scaricamento({QDateTime::currentDateTimeUtc(), indirizzo, kill, c.porta});
    // Every client gets the same bytes: they go from the server's one copy straight to the
    // kernel, which nearly always takes them at once.
    const bool inviato = ascolto_.invia(presa, kill ? kill_cifrato_ : questionario_cifrato_);
    // Three endings follow: a half-closed connection stays in the table to receive, a reply wholly
    // sent closes at once, and one with bytes left waits for inviato().
    bool mezza_chiusura = false;
    // Ten bytes that were not the code may be the start of a results message whose rest is
    // late: the client gets its KILL and the end of the stream, and what it still sends is kept.
    if (forse_esiti && inviato && ascolto_.chiudi_invio(presa)) {
        mezza_chiusura = true;
        c.macchina.dopo_kill(adesso());
    }
    // `c` is gone once the connection is closed; one with bytes still to send closes when they
    // have gone.
    if (!mezza_chiusura && inviato) chiudi_connessione(presa);
    if (kill) {
        // When everyone gets KILL, it says nothing about the access code, so the reason is left
        // out.
        annota_evento(indirizzo, QStringLiteral("KILL inviato"),
                      QStringLiteral("KILL inviato a %1%2")
                          .arg(indirizzo, config_.regole.kill_a_tutti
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
    // Tickets are gathered first and acted on afterwards: esegui() can erase entries of
    // connessioni_, which must not happen while the loop walks it.
    std::vector<CodaEsiti::Biglietto> in_quiete;
    std::vector<CodaEsiti::Biglietto> scadute;
    for (const auto& [presa, c] : connessioni_) {
        // Zero means that no such time is set. A connection can be due in both lists; its quiet
        // step runs first, and the other follows only if it is still open.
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

void ServerQuadrivo::scarta(int presa, Connessione& c, const QString& motivo,
                            bool sempre_da_conservare)
{
    // The queue gets the text before the close below, which destroys the machine that holds it.
    coda_->scartato(c.indirizzo, motivo, c.macchina.chiaro(), sempre_da_conservare);
    annota_evento(
        c.indirizzo, QStringLiteral("messaggio scartato"),
        QStringLiteral("messaggio di %1 scartato, nessuna conferma: %2").arg(c.indirizzo, motivo));
    const QString perche = motivo; // `motivo` may live in the connection that is closed here
    chiudi_connessione(presa);
    // Emitted after the close, so whoever listens finds the connection already gone from the
    // table.
    emit messaggio_scartato(perche);
}

// Forgets a connection, closes its socket and gives back its place. A second call for the same
// descriptor finds no entry and returns, so the place is not given back twice.
void ServerQuadrivo::chiudi_connessione(int presa)
{
    const auto it = connessioni_.find(presa);
    if (it == connessioni_.end()) return;
    // Moved out before the erase, since the count per address still needs it.
    const QString indirizzo = std::move(it->second.indirizzo);
    connessioni_.erase(it);
    ascolto_.chiudi(presa);
    const auto aperte = per_indirizzo_.find(indirizzo);
    // An address with 2 connections drops to 1 and stays; at 0 its entry goes, or the table would
    // grow with every address ever seen.
    if (aperte != per_indirizzo_.end() && --*aperte <= 0) per_indirizzo_.erase(aperte);
    // Only after the erase: accetta_di_nuovo() compares the size with the limit, and with 1000 of
    // 1000 open it must see 999 to resume.
    if (ascolto_.in_pausa()) accetta_di_nuovo();
    emit connessione_chiusa();
}
