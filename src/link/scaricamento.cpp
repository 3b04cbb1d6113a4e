#include "link/scaricamento.h"

#include "core/numeri.h"
#include "core/protocollo.h"
#include "model/prova.h"
#include "scramble/cripto.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace client {

namespace {

// Longest single sleep of the receive window: short enough that a clock which is moved by
// someone else (a test, a suspended machine waking up) is noticed soon, long enough that the
// client stays idle while it waits.
constexpr qint64 passo_attesa_ms = 50;

} // namespace

Scaricamento::Scaricamento(Orologio& orologio, const Impostazioni& impostazioni, QObject* parent)
    : QObject(parent), orologio_(orologio), impostazioni_(impostazioni)
{
    setObjectName(QStringLiteral("Winprova2"));
    socket_ = new QTcpSocket(this);
    sveglia_ = new QTimer(this);
    sveglia_->setSingleShot(true);
    connect(sveglia_, &QTimer::timeout, this, &Scaricamento::attendi);
    connect(socket_, &QTcpSocket::connected, this, &Scaricamento::connesso);
    connect(socket_, &QTcpSocket::readyRead, this, &Scaricamento::leggi);
    // Queued: a failure raised inside connectToHost itself then still reaches the handler from
    // the event loop, inside the receive window, like any other socket error.
    connect(socket_, &QTcpSocket::errorOccurred, this, &Scaricamento::errore,
            Qt::QueuedConnection);
}

void Scaricamento::avvia(const QString& host, std::optional<quint16> porta)
{
    if (fase_ != Fase::Pronto) return;
    fase_ = Fase::Finestra;
    if (porta) {
        socket_->connectToHost(host, *porta);
    } else {
        // No TCP port to try: report it as an unreachable server, from the event loop.
        QMetaObject::invokeMethod(this, &Scaricamento::fallisci, Qt::QueuedConnection);
    }
    // The socket events arrive between the sleeps; the elapsed time is read on the monotonic
    // clock at each wake-up.
    partenza_ms_ = orologio_.monotono_ms();
    attendi();
}

void Scaricamento::interrompi()
{
    fase_ = Fase::Finito;
    sveglia_->stop();
}

void Scaricamento::attendi()
{
    if (fase_ != Fase::Finestra) return;
    const qint64 trascorsi = orologio_.monotono_ms() - partenza_ms_;
    const qint64 finestra = impostazioni_.finestra_ricezione_ms;
    if (trascorsi < finestra) {
        sveglia_->start(int(std::min(finestra - trascorsi, passo_attesa_ms)));
        return;
    }
    emit finestra_chiusa();
    // A receiver may have ended everything meanwhile.
    if (fase_ == Fase::Finestra) controlla();
}

void Scaricamento::controlla()
{
    const EsitoQuestionario esito = esamina_questionario(
        dati_, byte_totali_, impostazioni_.chiave_iniziale_testo, testata_, cursore_);
    // Too little arrived: the download stalls here, silently, with the socket left open; unless
    // the server has already ended the connection, for then nothing more can come.
    if (esito == EsitoQuestionario::Fermo) {
        fase_ = Fase::Fermo;
        emit fermo();
        if (chiuso_) fallisci();
        return;
    }
    fase_ = Fase::Finito;
    socket_->close();
    if (esito == EsitoQuestionario::Rifiutato)
        emit rifiutato();
    else if (esito == EsitoQuestionario::ImpostazioniDiverse)
        emit impostazioni_diverse();
    else
        emit arrivato();
}

void Scaricamento::connesso()
{
    CampoFisso<lunghezza_codice> campo;
    campo = impostazioni_.codice_client;
    Testo codice = campo.get();
    cripto_testo(codice, impostazioni_.chiave_iniziale_testo);
    socket_->write(codice);
}

void Scaricamento::leggi()
{
    // What is waiting cannot grow between reading its size and taking it: no events are
    // pumped here.
    while (socket_->bytesAvailable() > 0) {
        const qint64 n = socket_->bytesAvailable();
        byte_totali_ = qint32(std::min<qint64>(qint64(byte_totali_) + n, INT_MAX));
        dati_ += socket_->read(n);
        emit pezzo(n);
    }
}

void Scaricamento::errore(QAbstractSocket::SocketError codice)
{
    // The server closes its end once it has sent the questionnaire: that is the normal end of
    // the exchange, and whether what came is complete is for the checks to decide. Qt reports a
    // reset the same way, so a connection that ends before the whole questionnaire came is a
    // lost connection: an error once the checks find too little (now, if they already ran).
    if (codice == QAbstractSocket::RemoteHostClosedError) {
        chiuso_ = true;
        if (fase_ == Fase::Fermo) fallisci();
        return;
    }
    fallisci();
}

void Scaricamento::fallisci()
{
    if (fase_ == Fase::Finito) return;
    fase_ = Fase::Finito;
    sveglia_->stop();
    // Nothing more from this socket is wanted.
    socket_->abort();
    emit fallito();
}

} // namespace client
