#include "window/quizz.h"

#include "core/cp1252.h"
#include "core/intestazione.h"
#include "core/numeri.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

constexpr int porta_predefinita = 100;

// Longest single sleep of the receive window: short enough that a clock which is moved by
// someone else (a test, a suspended machine waking up) is noticed soon, long enough that the
// client stays idle while it waits.
constexpr qint64 passo_attesa_ms = 50;

// The address the machine is known by on the network: the first IPv4 address of an interface
// that is up and is not the loopback. It is known before any connection stands, and it is what
// the teacher sees next to the student's name.
Testo indirizzo_locale()
{
    const QList<QHostAddress> indirizzi = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : indirizzi) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString().toLatin1();
    }
    return "127.0.0.1";
}

const QString testo_impostazioni_diverse =
    QStringLiteral("le impostazioni di questo computer sono diverse da quelle del docente: "
                   "chiama l'insegnante");

} // namespace

void quizz::collega_socket()
{
    connect(Winprova2, &QTcpSocket::connected, this, &quizz::Winprova2_Connect);
    connect(Winprova2, &QTcpSocket::readyRead, this, &quizz::Winprova2_DataArrival);
    // Queued: a failure raised inside connectToHost itself then still reaches the handler from
    // the event loop, inside the receive window, like any other socket error.
    connect(Winprova2, &QTcpSocket::errorOccurred, this, &quizz::Winprova2_errore,
            Qt::QueuedConnection);
    connect(winProva, &QTcpSocket::connected, this, &quizz::winProva_Connect);
    connect(winProva, &QTcpSocket::readyRead, this, &quizz::winProva_DataArrival);
    // The reply is taken and the socket closed at its first piece, so a peer that closes its end
    // while this socket is still open has not acknowledged: that is a failed submission.
    connect(winProva, &QTcpSocket::errorOccurred, this, &quizz::winProva_Error,
            Qt::QueuedConnection);
}

void quizz::Cmdsock_Click()
{
    leggi_server();
    if (porta_valida) {
        Winprova2->connectToHost(da_cp1252(testo_di(TxtNomeserver)), quint16(porta_server));
    } else {
        // No TCP port to try: report it as an unreachable server, from the event loop.
        QMetaObject::invokeMethod(this, &quizz::Winprova2_Error, Qt::QueuedConnection);
    }
    Cmdsock->setEnabled(false);
    TxtNomealunno->setEnabled(false);
    TxtNomeserver->setEnabled(false);
    ip_locale = indirizzo_locale();
    imposta_testo(LBLip, "Ip=" + ip_locale);
    azzera_scelte();
    attendi_e_avvia();
}

void quizz::leggi_server()
{
    const Testo indirizzo = testo_di(TxtNomeserver);
    Testo porta_testo;
    const qsizetype p = indirizzo.indexOf('[');
    // "host:port" as well as "host[port]": brackets need AltGr on Italian keyboards, and no host
    // name the client accepts holds a colon.
    const qsizetype due_punti = indirizzo.indexOf(':');
    if (p >= 0) {
        for (qsizetype k = p + 1; k < indirizzo.size() && indirizzo.at(k) != ']'; ++k)
            porta_testo += indirizzo.at(k);
        imposta_testo(TxtNomeserver, indirizzo.left(p));
    } else if (due_punti >= 0) {
        porta_testo = indirizzo.mid(due_punti + 1);
        imposta_testo(TxtNomeserver, indirizzo.left(due_punti));
    } else {
        porta_testo = Testo::number(porta_predefinita);
    }
    const double porta = arrotonda_pari(valore_numerico(porta_testo));
    porta_server = qint32(std::clamp(porta, double(INT_MIN), double(INT_MAX)));
    // Out of range is never folded into some other port: it is no port at all.
    porta_valida = porta_server >= 1 && porta_server <= 65535;
}

void quizz::attendi_e_avvia()
{
    QFont carattere = Cmdsock->font();
    carattere.setBold(true);
    Cmdsock->setFont(carattere);
    imposta_testo(Cmdsock, "Attendere 7 secondi...");

    // The socket events arrive while this loop sleeps; each sleep is cut short only by its own
    // timer, so the client stays idle, and the elapsed time is read on the monotonic clock.
    QEventLoop ciclo;
    QTimer sveglia;
    sveglia.setSingleShot(true);
    connect(&sveglia, &QTimer::timeout, &ciclo, &QEventLoop::quit);
    const qint64 partenza = servizi().orologio.monotono_ms();
    while (!terminato) {
        const qint64 trascorsi = servizi().orologio.monotono_ms() - partenza;
        if (trascorsi >= finestra_ricezione_ms) break;
        sveglia.start(int(std::min(finestra_ricezione_ms - trascorsi, passo_attesa_ms)));
        ciclo.exec();
    }
    if (terminato) return;

    imposta_testo(Cmdsock, "Buon test!");
    Txtnumquiz->show();
    imposta_tempo(3600);
    mostra_tempo();
    interpreta();
}

void quizz::interpreta()
{
    cripto(dati_ricevuti);
    carica_testata();
    // Too little arrived: the download stalls here, silently, with the socket left open; unless
    // the server has already ended the connection, for then nothing more can come.
    if (!arrivati || !(double(byte_totali) > valore_numerico(testata.dimensione.get()))) {
        fase_scaricamento = FaseScaricamento::Fermo;
        if (scaricamento_chiuso) Winprova2_Error();
        return;
    }
    fase_scaricamento = FaseScaricamento::Accettato;
    Winprova2->close();
    if (dati_ricevuti.startsWith("KILL")) {
        termina();
        return;
    }
    // Unscrambled with another start value than the teacher's, the reply is noise: say so rather
    // than ask for a start password that nothing can match.
    if (!intestazione_plausibile(dati_ricevuti)) {
        servizi().dialoghi.messaggio(titolo, a_cp1252(testo_impostazioni_diverse));
        termina();
        return;
    }
    servizi().dialoghi.messaggio(titolo, "TEST ricevuto dal server correttamente...");
    if (terminato) return;
    const Testo partenza = togli_blank_finali(testata.pwd_partenza.get());
    Testo digitata;
    do {
        // Typed passwords are not echoed on the screen.
        digitata = servizi().dialoghi.chiedi(titolo, "Digita la PASSWORD per iniziare TEST...",
                                             Dialoghi::Stile::Segreto);
        if (terminato) return;
    } while (digitata != partenza);
    carica_quiz();
    mischiatutto(numero_quiz);
    Cmdconferma->setEnabled(true);
    prossima_domanda();
}

void quizz::Winprova2_Connect()
{
    Testo codice = codice_client.get();
    cripto(codice);
    Winprova2->write(codice);
}

void quizz::Winprova2_DataArrival()
{
    // No events are pumped here, so what is waiting cannot grow between reading its size and
    // taking it.
    while (Winprova2->bytesAvailable() > 0) {
        const qint64 n = Winprova2->bytesAvailable();
        List1->addItem(da_cp1252(numero_in_testo(double(n))));
        byte_totali = qint32(std::min<qint64>(qint64(byte_totali) + n, INT_MAX));
        dati_ricevuti += Winprova2->read(n);
        arrivati = true;
    }
}

void quizz::Winprova2_errore(QAbstractSocket::SocketError codice)
{
    // The server closes its end once it has sent the questionnaire: that is the normal end of
    // the exchange, and whether what came is complete is for the checks to decide. Qt reports a
    // reset the same way, so a connection that ends before the whole questionnaire came is a
    // lost connection: an error once the checks find too little (now, if they already ran).
    if (codice == QAbstractSocket::RemoteHostClosedError) {
        scaricamento_chiuso = true;
        if (fase_scaricamento == FaseScaricamento::Fermo) Winprova2_Error();
        return;
    }
    Winprova2_Error();
}

void quizz::Winprova2_Error()
{
    if (terminato) return;
    // The program ends after this message; nothing more from this socket is wanted meanwhile.
    Winprova2->abort();
    servizi().dialoghi.messaggio(titolo, "Errore Socket - Server " + testo_di(TxtNomeserver) +
                                             " non trovato, programma interrotto!!!");
    termina();
}
