/*
 * Runs the exchange with the clients on one event loop. Bytes from each socket are unscrambled and
 * added to its connection's text, and the length and content of that text decide the phase.
 * Downloads are answered at once and their records written later in batches. Results go through a
 * queue instead, and the acknowledgement leaves only after the archive has stored them. Refused
 * messages are queued for storage too, and their socket is aborted without a reply. A connection's
 * entry is removed in disconnessa, which an abort() can run before it returns.
 */
#include "server/server_quadrivo.h"

#include "core/cp1252.h"
#include "scramble/cripto.h"
#include "server/importa.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

constexpr int lunghezza_codice = 10;
// A KILL reply must pass the client's size check (more bytes than header field 6 declares)
// before the client looks at its first four characters.
const Testo testo_kill = Testo("KILL\n\n\n\n\n0\n");
const Testo testo_conferma = Testo("OK");

// The text is taken by value because cripto_testo works in place.
Testo cifrato(Testo testo, int chiave)
{
    cripto_testo(testo, chiave);
    return testo;
}

// Unscrambles bytes that continue a message at `inizio`: the key depends only on the position.
Testo decifra_seguito(const Testo& pezzo, qsizetype inizio, int chiave)
{
    // The position within one run of the key is what counts, so fewer than `chiave` filler bytes
    // go in front and are cut off again. With key 7 and 10 bytes already received, 10 % 7 = 3
    // fillers line the new piece up. A key of zero or less gets no filler, which also keeps the
    // modulo from dividing by zero.
    const qsizetype salto = chiave > 0 ? inizio % chiave : 0;
    Testo t = Testo(salto, '\0') + pezzo;
    cripto_testo(t, chiave);
    return t.mid(salto);
}

// A listener for both IP versions reports IPv4 clients as IPv4-mapped IPv6 addresses; these are
// turned back into the plain dotted form, so logs and records show one form per client.
QString indirizzo_di(const QHostAddress& a)
{
    bool ipv4 = false;
    const quint32 v4 = a.toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(v4).toString() : a.toString();
}

// The refused message as stored: the password field is never kept.
QByteArray da_conservare(const Testo& chiaro)
{
    // At most 4096 bytes are kept. A message shorter than the password field is masked whole,
    // which is what qMin is for.
    Testo c = chiaro.left(4096);
    for (qsizetype i = 0; i < qMin(c.size(), qsizetype(larghezza_password)); ++i)
        c[i] = '*';
    return c;
}

} // namespace

ServerQuadrivo::ServerQuadrivo(ConfigurazioneServer configurazione, QObject* parent)
    : QObject(parent), config_(std::move(configurazione))
{
    const int chiave = config_.impostazioni.chiave_iniziale_testo;
    attesi_.pwd_consegna = config_.questionario.pwd_consegna;
    attesi_.domande = config_.questionario.domande;
    // The key restarts with every message, so every client gets the same bytes: scramble once.
    questionario_cifrato_ = cifrato(config_.questionario.testo, chiave);
    kill_cifrato_ = cifrato(testo_kill, chiave);
    conferma_cifrata_ = cifrato(testo_conferma, chiave);

    timer_esiti_ = new QTimer(this);
    timer_esiti_->setSingleShot(true);
    // A zero interval fires as soon as the event loop has dealt with what is already waiting, so
    // storing adds no fixed delay.
    timer_esiti_->setInterval(0);
    connect(timer_esiti_, &QTimer::timeout, this, &ServerQuadrivo::scrivi_esiti);
    timer_scaricamenti_ = new QTimer(this);
    timer_scaricamenti_->setSingleShot(true);
    // The timer is started by the first queued record and not restarted by later ones, so the wait
    // is counted from the oldest record and a steady flow of downloads cannot put off the writing.
    timer_scaricamenti_->setInterval(config_.intervallo_scaricamenti_ms);
    connect(timer_scaricamenti_, &QTimer::timeout, this, &ServerQuadrivo::scrivi_scaricamenti);
}

ServerQuadrivo::~ServerQuadrivo()
{
    // The queues and the archive are members, so they still exist here; pending records could not
    // be written any later.
    chiudi();
}

quint16 ServerQuadrivo::ascolta(const QHostAddress& indirizzo, quint16 porta, QString* errore)
{
    QString e;
    // The archive is opened before the port, so no client can deliver a result while there is
    // nowhere to store it. If listening then fails, the archive and the listener stay, and a
    // further call with another port uses them again without connecting the signals twice.
    if (!archivio_.aperto() &&
        !archivio_.apri(config_.percorso_esiti, config_.sincronia, false, e)) {
        if (errore) *errore = e;
        return 0;
    }
    if (!ascoltatore_) {
        ascoltatore_ = new QTcpServer(this);
        // A whole class connects at once: the kernel must queue them all.
#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
        ascoltatore_->setListenBacklogSize(1024);
#endif
        ascoltatore_->setMaxPendingConnections(1024);
        connect(ascoltatore_, &QTcpServer::newConnection, this, &ServerQuadrivo::nuove_connessioni);
        connect(ascoltatore_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            annota(QStringLiteral("errore nell'accettare una connessione: %1")
                       .arg(ascoltatore_->errorString()));
        });
    }
    bool ok = ascoltatore_->listen(indirizzo, porta);
    if (!ok && indirizzo == QHostAddress::Any &&
        ascoltatore_->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
        ok = ascoltatore_->listen(QHostAddress::AnyIPv4, porta); // a machine without IPv6
    if (!ok) {
        const QString dove = QStringLiteral("%1:%2").arg(indirizzo.toString()).arg(porta);
        switch (ascoltatore_->serverError()) {
        case QAbstractSocket::SocketAccessError:
            e = QStringLiteral("non ho il permesso di usare la porta %1: le porte sotto 1024 "
                               "richiedono i privilegi di amministratore. Avvia il server come "
                               "root oppure scegli un'altra porta con --port (per esempio "
                               "--port 10100) e fai scrivere agli studenti l'indirizzo del "
                               "server seguito da [10100]")
                    .arg(porta);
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
    annota(QStringLiteral("in ascolto su %1 porta %2, %3 domande%4")
               .arg(indirizzo == QHostAddress::Any ? QStringLiteral("tutti gli indirizzi")
                                                   : indirizzo.toString())
               .arg(ascoltatore_->serverPort())
               .arg(config_.questionario.domande.size())
               .arg(config_.kill ? QStringLiteral(", risponde KILL a tutti") : QString()));
    return ascoltatore_->serverPort();
}

void ServerQuadrivo::chiudi()
{
    // Accepting stops first, then the queues are written without waiting for their timers; results
    // written here are acknowledged as usual. A repeated call writes just what was queued since
    // the last one.
    if (ascoltatore_) ascoltatore_->close();
    if (!esiti_in_coda_.isEmpty() || !scartati_in_coda_.isEmpty()) scrivi_esiti();
    if (!scaricamenti_in_coda_.isEmpty()) scrivi_scaricamenti();
}

void ServerQuadrivo::annota(const QString& riga) const
{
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

void ServerQuadrivo::nuove_connessioni()
{
    // Several connections may be waiting behind one signal, so the queue is emptied.
    while (QTcpSocket* socket = ascoltatore_->nextPendingConnection()) {
        // The socket comes as a child of the listener; from here on it belongs to this object.
        socket->setParent(this);
        // The check comes before the entry is made: with a limit of 4000, the 4001st connection is
        // aborted. Its signals are not connected yet, so disconnessa will not run for it and the
        // socket must be deleted here.
        if (int(connessioni_.size()) >= config_.massimo_connessioni) {
            annota(QStringLiteral("troppe connessioni aperte: rifiutata %1")
                       .arg(indirizzo_di(socket->peerAddress())));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Connessione& c = connessioni_[socket];
        c.indirizzo = indirizzo_di(socket->peerAddress());
        // Both timers are children of the socket and are deleted with it; the entry just points to
        // them.
        c.scadenza = new QTimer(socket);
        c.scadenza->setSingleShot(true);
        c.quiete = new QTimer(socket);
        c.quiete->setSingleShot(true);
        connect(c.scadenza, &QTimer::timeout, this, [this, socket] { scaduta(socket); });
        connect(c.quiete, &QTimer::timeout, this, [this, socket] { quiete_finita(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { dati_pronti(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { disconnessa(socket); });
        // Incoming bytes do not restart this deadline, so sending slowly gains no time. It starts
        // afresh only when a reply goes out.
        c.scadenza->start(config_.attesa_ms);
        // Data may have come with the connection itself.
        if (socket->bytesAvailable() > 0) dati_pronti(socket);
    }
}

// Adds the new bytes to the connection's text and judges the text as a whole, so it does not
// matter how the network splits a message. rispondi and scarta may remove the entry: after calling
// either, return without touching `c`.
void ServerQuadrivo::dati_pronti(QTcpSocket* socket)
{
    const auto it = connessioni_.find(socket);
    if (it == connessioni_.end()) return;
    Connessione& c = it->second;
    // Reading comes before the phase check, so bytes that arrive after the decision are taken off
    // the socket and dropped.
    const Testo nuovi = socket->readAll();
    if (c.fase == Fase::Registrazione || c.fase == Fase::Chiusura || nuovi.isEmpty()) return;

    const int chiave = config_.impostazioni.chiave_iniziale_testo;
    // A text of exactly the limit still passes. Past it, only what fits is kept: with 8000 bytes
    // held, a limit of 8192 and 500 new ones, 192 are added before the refusal, so the text never
    // outgrows the limit.
    if (c.chiaro.size() + nuovi.size() > config_.massimo_byte) {
        c.chiaro += decifra_seguito(nuovi.left(config_.massimo_byte - c.chiaro.size()),
                                    c.chiaro.size(), chiave);
        scarta(socket, c,
               QStringLiteral("più di %1 byte: non è un messaggio dei client")
                   .arg(config_.massimo_byte));
        return;
    }
    const Testo chiari = decifra_seguito(nuovi, c.chiaro.size(), chiave);
    c.chiaro += chiari;

    bool da_leggere = chiari.contains('\n');
    if (c.fase == Fase::Attesa) {
        if (c.chiaro.size() < lunghezza_codice) return;
        // Only a wrong code needs the quiet wait. The right one is answered at once, though with
        // KILL when the server is set to refuse everyone.
        if (c.chiaro.size() == lunghezza_codice) {
            if (c.chiaro == config_.impostazioni.codice_client)
                rispondi(socket, c, config_.kill);
            else
                c.quiete->start(config_.quiete_ms);
            return;
        }
        // A download sends exactly ten bytes and waits: anything longer is a results message.
        c.quiete->stop();
        c.fase = Fase::Esiti;
        // The first ten bytes may hold a line end that arrived earlier and is not in `chiari`, so
        // the first step past ten is judged in any case.
        da_leggere = true;
    }
    // A message is judged again only when a line may have been completed, so a sender that
    // trickles bytes costs little.
    if (!da_leggere) return;

    // The last argument is false while more bytes may still come; scaduta and disconnessa pass
    // true, as nothing more will be read.
    const AnalisiEsiti a = analizza_esiti(c.chiaro, attesi_, false);
    switch (a.stato) {
    case AnalisiEsiti::Stato::Incompleto:
        return;
    case AnalisiEsiti::Stato::Errato:
        scarta(socket, c, a.motivo);
        return;
    case AnalisiEsiti::Stato::Completo:
        break;
    }
    // From this phase on dati_pronti drops what arrives, so one connection cannot queue its result
    // twice.
    c.fase = Fase::Registrazione;
    EsitoRegistrato e;
    e.ricevuto = QDateTime::currentDateTimeUtc();
    e.questionario = config_.nome_questionario;
    e.nome = da_cp1252(a.esito.nome);
    // This address is the one written in the message, the next is the one seen on the socket; both
    // are kept because they may differ.
    e.ip_messaggio = da_cp1252(a.esito.ip_messaggio);
    e.ip_connessione = c.indirizzo;
    e.esatte = a.esito.esatte;
    e.totale = a.esito.totale;
    e.errate = a.esito.errate;
    e.impronta = impronta_esito(c.chiaro);
    // The queue holds a copy of the result and a pointer that becomes null if the socket is
    // deleted, so the result is stored even when the client leaves before the commit.
    esiti_in_coda_.append({QPointer<QTcpSocket>(socket), e});
    // Results that complete in the same turn of the event loop share one commit.
    if (!timer_esiti_->isActive()) timer_esiti_->start();
}

void ServerQuadrivo::rispondi(QTcpSocket* socket, Connessione& c, bool kill)
{
    c.fase = Fase::Chiusura;
    c.quiete->stop();
    // A client that does not read its reply is cut off after the same bounded wait.
    c.scadenza->start(config_.attesa_ms);
    const QString indirizzo = c.indirizzo;
    // The record is made when the reply starts, so it does not prove that the client received it.
    scaricamenti_in_coda_.append({QDateTime::currentDateTimeUtc(), indirizzo, kill});
    if (!timer_scaricamenti_->isActive()) timer_scaricamenti_->start();
    // `c` may be gone once the socket starts closing.
    socket->write(kill ? kill_cifrato_ : questionario_cifrato_);
    // disconnectFromHost() closes after the written bytes have gone out; abort() would throw them
    // away.
    socket->disconnectFromHost();
    if (kill) {
        // When KILL goes to everyone the code may have been right, so the log blames the code only
        // in the other case.
        annota(QStringLiteral("KILL inviato a %1%2")
                   .arg(indirizzo,
                        config_.kill ? QString() : QStringLiteral(" (codice di accesso errato)")));
        emit kill_inviato(indirizzo);
    } else {
        annota(QStringLiteral("questionario inviato a %1").arg(indirizzo));
        emit questionario_inviato(indirizzo);
    }
}

void ServerQuadrivo::quiete_finita(QTcpSocket* socket)
{
    // Phase and length are checked again, so a connection that has moved on since the timer
    // started gets no KILL.
    const auto it = connessioni_.find(socket);
    if (it != connessioni_.end() && it->second.fase == Fase::Attesa &&
        it->second.chiaro.size() == lunghezza_codice)
        rispondi(socket, it->second, true);
}

// Queues the message for storage, logs it and cuts the connection. The phase must change before
// abort(), which emits disconnected at once: disconnessa would otherwise find the phase still at
// Esiti and refuse the same message again.
void ServerQuadrivo::scarta(QTcpSocket* socket, Connessione& c, const QString& motivo)
{
    c.fase = Fase::Chiusura;
    c.quiete->stop();
    c.scadenza->stop();
    scartati_in_coda_.append(
        {QDateTime::currentDateTimeUtc(), c.indirizzo, motivo, da_conservare(c.chiaro)});
    // Refused messages share the timer of the results, since scrivi_esiti writes both queues.
    if (!timer_esiti_->isActive()) timer_esiti_->start();
    annota(
        QStringLiteral("messaggio di %1 scartato, nessuna conferma: %2").arg(c.indirizzo, motivo));
    const QString perche = motivo; // `motivo` may live in the connection that abort() removes
    socket->abort();
    emit messaggio_scartato(perche);
}

void ServerQuadrivo::scaduta(QTcpSocket* socket)
{
    const auto it = connessioni_.find(socket);
    if (it == connessioni_.end()) return;
    Connessione& c = it->second;
    switch (c.fase) {
    case Fase::Attesa:
        annota(c.chiaro.isEmpty()
                   ? QStringLiteral("%1 non ha inviato nulla: connessione chiusa").arg(c.indirizzo)
                   : QStringLiteral("%1 ha inviato solo %2 byte: connessione chiusa")
                         .arg(c.indirizzo)
                         .arg(c.chiaro.size()));
        // Without this change disconnessa, run by abort(), would log a second line for a client
        // that sent a few bytes.
        c.fase = Fase::Chiusura;
        socket->abort();
        return;
    case Fase::Esiti:
        // Time is up, so the text is judged as final and the reason for the refusal comes from
        // that analysis.
        scarta(socket, c, analizza_esiti(c.chiaro, attesi_, true).motivo);
        return;
    case Fase::Registrazione:
        return; // the commit is due in this turn of the event loop
    case Fase::Chiusura:
        annota(QStringLiteral("%1 non ha letto la risposta in tempo").arg(c.indirizzo));
        socket->abort();
        return;
    }
}

void ServerQuadrivo::disconnessa(QTcpSocket* socket)
{
    const auto it = connessioni_.find(socket);
    if (it == connessioni_.end()) return;
    // Bytes that came together with the close still count: if they complete a results message it
    // is queued and stored, though no acknowledgement can be sent. The socket is already
    // unconnected here, so an abort() on the way does not come back to this method and `it` stays
    // valid until the erase.
    if (socket->bytesAvailable() > 0) dati_pronti(socket);
    Connessione& c = it->second;
    if (c.fase == Fase::Esiti)
        scarta(socket, c,
               QStringLiteral("connessione chiusa dal client: %1")
                   .arg(analizza_esiti(c.chiaro, attesi_, true).motivo));
    else if (c.fase == Fase::Attesa && !c.chiaro.isEmpty())
        annota(QStringLiteral("%1 ha chiuso dopo %2 byte").arg(c.indirizzo).arg(c.chiaro.size()));
    connessioni_.erase(it);
    // This runs inside a signal of the socket itself, so the deletion has to wait for the event
    // loop.
    socket->deleteLater();
    emit connessione_chiusa();
}

void ServerQuadrivo::scrivi_esiti()
{
    QString errore;
    // Refused messages go first and on their own: a failure to store them is logged and does not
    // hold back the results.
    if (!scartati_in_coda_.isEmpty()) {
        const QList<Scartato> scartati = std::exchange(scartati_in_coda_, {});
        if (!archivio_.registra_scartati(scartati, errore))
            annota(QStringLiteral("ERRORE: %1 messaggi scartati non salvati: %2")
                       .arg(scartati.size())
                       .arg(errore));
    }
    if (esiti_in_coda_.isEmpty()) return;
    // The queue is emptied before the work starts, because the aborts and signals below can run
    // code that queues more; that goes into the next batch.
    const QList<EsitoInCoda> coda = std::exchange(esiti_in_coda_, {});
    QList<EsitoRegistrato> esiti;
    for (const EsitoInCoda& e : coda)
        esiti.append(e.esito);
    // One outcome holds for the whole batch: if it fails, none of its clients is acknowledged.
    const bool salvati = archivio_.registra_esiti(esiti, errore);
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
                       .arg(errore, chi));
            // The phase is still Registrazione, so disconnessa just removes the entry and does not
            // record a refusal.
            if (e.socket) e.socket->abort();
            continue;
        }
        annota(QStringLiteral("risultato registrato: %1").arg(chi));
        // The result is already stored; a client that has left in the meantime merely misses its
        // acknowledgement.
        if (e.socket && e.socket->state() == QAbstractSocket::ConnectedState) {
            const auto it = connessioni_.find(e.socket.data());
            if (it != connessioni_.end()) {
                // Phase and deadline are set before the write, since the entry may go once closing
                // starts; the client gets the full time again to read the reply.
                it->second.fase = Fase::Chiusura;
                it->second.scadenza->start(config_.attesa_ms);
            }
            e.socket->write(conferma_cifrata_);
            e.socket->disconnectFromHost();
        }
        // Emitted for each stored result, whether or not the acknowledgement could be sent.
        emit esito_registrato(r.nome);
    }
}

void ServerQuadrivo::scrivi_scaricamenti()
{
    QString errore;
    // The batch leaves the queue before it is written and is not put back: a failure costs these
    // records, logged by their number, but no client's reply, which was sent earlier.
    const QList<Scaricamento> scaricamenti = std::exchange(scaricamenti_in_coda_, {});
    if (!archivio_.aperto() || scaricamenti.isEmpty()) return;
    if (!archivio_.registra_scaricamenti(scaricamenti, errore))
        annota(QStringLiteral("ERRORE: %1 scaricamenti non salvati: %2")
                   .arg(scaricamenti.size())
                   .arg(errore));
}
