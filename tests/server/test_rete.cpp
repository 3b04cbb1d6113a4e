/*
 * Runs a real server inside the test process, talks to it over loopback sockets and checks the
 * reply, the log and what ends up in the results file. init prepares a fresh folder and
 * configuration, a test may still alter that configuration, avvia then builds the server from it,
 * and cleanup destroys the server before searching the log for secrets. Client and server share
 * one thread, so the server advances only while the test lets the event loop run; a blocking read
 * in a test would stop both. Two tests leave the network out and call the parser analizza_esiti
 * directly.
 */
#include "banco_server.h"
#include "questionario_prova.h"

#include "core/esiti.h"
#include "core/lettore.h"
#include "core/numeri.h"
#include "scramble/cripto.h"
#include "server/esiti/archivio_esiti.h"
#include "server/servizio/server_quadrivo.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace prova;

namespace {

const Testo codice = "qv7k2m9x4p";
const Testo consegna = "C0ns3gna#";
// The delivery password padded with spaces to 12 characters, 9 + 3. An accepted results message
// starts with this padded form; the bare one is refused.
const Testo campo_consegna = "C0ns3gna#   ";

// Agrees with the questionnaire built in init: 3 questions, 1 right, so 3 - 1 = 2 wrong answers
// must be listed. Question 2 has key 2 and gets 1, question 3 has key 3 and gets 4. The rows of
// esiti_data break this agreement one field at a time.
EsitoStudente esito_valido()
{
    EsitoStudente e;
    e.nome = "ALUNNO UNO";
    e.ip_messaggio = "192.0.2.7";
    e.esatte = 1;
    e.totale = 3;
    e.errate = {{2, 1}, {3, 4}};
    return e;
}

#ifdef Q_OS_UNIX
// The server's end of a loopback connection: the server runs in this process. -1 if not found.
int lato_del_server(quint16 porta_server, quint16 porta_client)
{
    // Tries the descriptors one by one and recognises the connection by its two ports. The
    // client's own socket has the same ports the other way round, so it does not match, and a
    // listening socket has no peer, so getpeername fails on it.
    for (int d = 3; d < 4096; ++d) {
        sockaddr_in locale = {};
        sockaddr_in remoto = {};
        // Both lengths are overwritten by the calls, so they are set again for each descriptor.
        socklen_t l = sizeof locale;
        socklen_t r = sizeof remoto;
        if (::getsockname(d, reinterpret_cast<sockaddr*>(&locale), &l) == 0 &&
            ::getpeername(d, reinterpret_cast<sockaddr*>(&remoto), &r) == 0 &&
            locale.sin_family == AF_INET && ntohs(locale.sin_port) == porta_server &&
            ntohs(remoto.sin_port) == porta_client)
            return d;
    }
    return -1;
}
#endif

} // namespace

// Qt Test calls init and cleanup around each test function and, where there is a _data function,
// around each of its rows. No row therefore sees the files, the log or the server of another.
class TestRete : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void scaricamento_data();
    void scaricamento();
    void esiti_data();
    void esiti();
    void client_muto_chiuso_dopo_l_attesa();
    void un_megabyte_di_spazzatura();
    void questionario_grande_a_un_client_lento_data();
    void questionario_grande_a_un_client_lento();
    void analisi_dei_messaggi_data();
    void analisi_dei_messaggi();
    void ogni_parte_iniziale_di_un_messaggio_attende();

  private:
    quint16 avvia(bool kill = false, int attesa_ms = 10000);
    QList<EsitoRegistrato>
    registrati(const std::source_location& dove = std::source_location::current());
    QList<Scartato> scartati(const std::source_location& dove = std::source_location::current());

    // Holds the results file; replaced in init, which removes the previous folder. The server
    // using that file must be gone by then, and cleanup sees to it.
    std::unique_ptr<QTemporaryDir> dir_;
    ConfigurazioneServer config_;
    std::unique_ptr<ServerQuadrivo> server_;
    // Filled by the callback that init puts in config_. It is declared after server_ and so
    // destroyed before it: a server left alive until the destructor could log into a list that no
    // longer exists.
    QStringList registro_;
};

void TestRete::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    registro_.clear();
    config_ = {};
    // Three questions with 3, 2 and 4 answers and keys 1, 2 and 3. The results messages of
    // esiti_data are judged against these numbers.
    config_.questionario = prepara_questionario(
        testata(consegna) + domanda("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, "1") +
            domanda("Domanda 2", {"Capitale d'Italia?"}, {"Milano", "Roma"}, "2") +
            domanda("Domanda 3", {"Scegli c"}, {"a", "b", "c", "d"}, "3"),
        codice);
    QVERIFY(!config_.questionario.ha_errori());
    config_.nome_questionario = QStringLiteral("prova.txt");
    config_.percorso_esiti = dir_->filePath(QStringLiteral("esiti.sqlite"));
    config_.regole.quiete_ms = 2000;
    // The callback captures this, so the log lines of the server arrive in registro_ for the tests
    // and for cleanup to search.
    config_.registro = [this](const QString& riga) { registro_.append(riga); };
}

void TestRete::cleanup()
{
    // Destroyed first, so that whatever the server logs while shutting down is searched too.
    server_.reset();
    // Neither the delivery password nor an access code, right or wrong, is ever logged.
    for (const QString& riga : std::as_const(registro_)) {
        QVERIFY2(!riga.contains(QString::fromLatin1(consegna)), qPrintable(riga));
        QVERIFY2(!riga.contains(QString::fromLatin1(codice)), qPrintable(riga));
        QVERIFY2(!riga.contains(QStringLiteral("zzzzzzzzzz")), qPrintable(riga));
    }
}

// Returns the port to connect to; the tests take 0 as a failure to listen. The configuration is
// handed over when the server is built, so changes to config_ belong before this call.
quint16 TestRete::avvia(bool kill, int attesa_ms)
{
    config_.regole.kill_a_tutti = kill;
    config_.regole.attesa_ms = attesa_ms;
    server_ = std::make_unique<ServerQuadrivo>(config_);
    return ascolta_su_loopback(*server_);
}

// The default argument is evaluated where the call is written, so dove holds the line of the test
// and not a line in this helper.
QList<EsitoRegistrato> TestRete::registrati(const std::source_location& dove)
{
    return esiti_registrati(config_.percorso_esiti, dove);
}

// Opens the results file anew at each call, so it sees what has been written so far. An empty list
// means that nothing was discarded, or that the reading failed; in the second case lettura_fallita
// is called with the place of the calling test.
QList<Scartato> TestRete::scartati(const std::source_location& dove)
{
    ArchivioEsiti a;
    QString errore;
    QList<Scartato> s;
    if (!a.apri(config_.percorso_esiti, Sincronia::Normale, true, errore) ||
        !a.leggi_scartati(s, errore))
        lettura_fallita(config_.percorso_esiti, errore, dove);
    return s;
}

void TestRete::scaricamento_data()
{
    QTest::addColumn<bool>("kill");
    QTest::addColumn<QByteArray>("codice_inviato");
    // Offsets at which the message is cut before sending: {4} sends the 10 bytes of the code as 4
    // and then 6; an empty list leaves it whole.
    QTest::addColumn<QList<int>>("tagli");
    QTest::addColumn<bool>("questionario");

    QTest::newRow("codice giusto") << false << codice << QList<int>{} << true;
    QTest::newRow("codice in due segmenti") << false << codice << QList<int>{4} << true;
    QTest::newRow("codice errato") << false << QByteArray("zzzzzzzzzz") << QList<int>{} << false;
    // Even the right code is turned away when kill_a_tutti is set.
    QTest::newRow("tutti KILL") << true << codice << QList<int>{} << false;
}

void TestRete::scaricamento()
{
    QFETCH(bool, kill);
    QFETCH(QByteArray, codice_inviato);
    QFETCH(QList<int>, tagli);
    QFETCH(bool, questionario);

    const quint16 porta = avvia(kill);
    QVERIFY(porta != 0);
    Cliente c(porta);
    QVERIFY(c.connesso());
    c.invia(cifra(codice_inviato), tagli);
    QVERIFY(c.attendi_chiusura());

    // Whatever the answer, the client must accept it as complete.
    const Testo risposta = c.in_chiaro();
    QVERIFY(accettato_dal_client(risposta));
    if (questionario) {
        QCOMPARE(risposta, config_.questionario.testo);
    } else {
        // A wrong code and a server that sends everybody away are answered alike, with a reply
        // starting with the same prefix, and both leave the same line in the log.
        QVERIFY(risposta.startsWith(prefisso_kill));
        QVERIFY(registro_.join('\n').contains(QStringLiteral("KILL inviato a 127.0.0.1")));
    }

    // The download is recorded: this address now owes a result, unless it was sent away.
    server_->chiudi();
    ArchivioEsiti a;
    QString errore;
    QList<InAttesa> attesa;
    QVERIFY(a.apri(config_.percorso_esiti, Sincronia::Normale, true, errore));
    QVERIFY(a.leggi_in_attesa(attesa, errore));
    // One pending entry for the two rows that obtained the questionnaire, none for the two that
    // were refused.
    QCOMPARE(attesa.size(), questionario ? 1 : 0);
}

void TestRete::esiti_data()
{
    QTest::addColumn<QByteArray>("messaggio");
    QTest::addColumn<QList<int>>("tagli");
    QTest::addColumn<bool>("chiude_subito");
    QTest::addColumn<QString>("motivo"); // empty: accepted

    const QByteArray valido = componi_esiti(campo_consegna, esito_valido());
    // The search starts at 14 to skip the first line, 12 bytes of password and 2 of CR LF. It
    // finds the end of the second line, "ALUNNO UNO.192.0.2.7", at 14 + 20 = 34; cutting at crlf +
    // 1 = 35 puts CR in one segment and LF in the next.
    const int crlf = int(valido.indexOf("\r\n", 14));
    QTest::newRow("intero") << valido << QList<int>{} << false << QString();
    // Byte 25 is the first one of the address: 14 for the first line, 10 for the name, 1 for the
    // dot.
    QTest::newRow("in due segmenti") << valido << QList<int>{25} << false << QString();
    // Ten bytes is also the length of the access code, so the server must not take this first
    // piece for a complete download request.
    QTest::newRow("primo segmento di 10 byte") << valido << QList<int>{10} << false << QString();
    QTest::newRow("tagliato nel CR LF") << valido << QList<int>{crlf + 1} << false << QString();
    QTest::newRow("un byte per volta nel punteggio")
        << valido << QList<int>{40, 41, 42, 43, 44, 45} << false << QString();

    QTest::newRow("password errata")
        << componi_esiti("sbagliata   ", esito_valido()) << QList<int>{} << false
        << QStringLiteral("password di consegna errata");
    // The right characters without the padding are still a wrong password: the whole 12-character
    // field is compared.
    QTest::newRow("password senza gli spazi")
        << componi_esiti(consegna, esito_valido()) << QList<int>{} << false
        << QStringLiteral("password di consegna errata");
    EsitoStudente e = esito_valido();
    // 2 right out of 3 leaves room for 1 wrong answer, but the message still lists 2.
    e.esatte = 2;
    QTest::newRow("punteggio incoerente")
        << componi_esiti(campo_consegna, e) << QList<int>{} << false
        << QStringLiteral("2 risposte errate elencate, il punteggio ne dice 1");
    e = esito_valido();
    // With 5 questions and 1 right the count of wrong answers would be off as well, 4 against 2.
    // The expected reason names the total, so that mismatch has to be the one reported.
    e.totale = 5;
    QTest::newRow("un altro questionario")
        << componi_esiti(campo_consegna, e) << QList<int>{} << false
        << QStringLiteral("il punteggio è su 5 domande");
    e = esito_valido();
    // 0 right out of 3 announces 3 wrong answers and only 2 follow. The message is well formed so
    // far, so the server waits for the third and the discard comes from the client closing.
    e.esatte = 0;
    QTest::newRow("incompleto e poi chiuso")
        << componi_esiti(campo_consegna, e) << QList<int>{} << true
        << QStringLiteral("connessione chiusa dal client");
}

void TestRete::esiti()
{
    QFETCH(QByteArray, messaggio);
    QFETCH(QList<int>, tagli);
    QFETCH(bool, chiude_subito);
    QFETCH(QString, motivo);

    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    // Attached before the client connects, so that a discard cannot be announced before anyone is
    // counting.
    QSignalSpy scartato(server_.get(), &ServerQuadrivo::messaggio_scartato);
    Cliente c(porta);
    QVERIFY(c.connesso());
    c.invia(cifra(messaggio), tagli);
    if (chiude_subito) {
        // Lets the event loop run, so that the server in this process can receive the message
        // before the client closes.
        QTest::qWait(100);
        c.socket.disconnectFromHost();
    }
    QVERIFY(c.attendi_chiusura());

    if (motivo.isEmpty()) {
        // Acknowledged, and only after the result was committed.
        QCOMPARE(c.in_chiaro(), risposta_conferma);
        const QList<EsitoRegistrato> r = registrati();
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].nome, QStringLiteral("ALUNNO UNO"));
        QCOMPARE(r[0].ip_messaggio, QStringLiteral("192.0.2.7"));
        QCOMPARE(r[0].ip_connessione, QStringLiteral("127.0.0.1"));
        QCOMPARE(r[0].esatte, 1);
        QCOMPARE(r[0].totale, 3);
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // the macro's arguments.
        QCOMPARE(r[0].errate, (QList<RispostaErrata>{{2, 1}, {3, 4}}));
        QVERIFY(scartati().isEmpty());
    } else {
        QVERIFY(c.ricevuto.isEmpty());
        // The client may see the close before the discard is announced, so the signal is waited
        // for and not just checked.
        QTRY_COMPARE_WITH_TIMEOUT(scartato.size(), 1, 15000);
        QVERIFY2(scartato[0][0].toString().contains(motivo), qPrintable(scartato[0][0].toString()));
        QVERIFY(registrati().isEmpty());
        QList<Scartato> s;
        // The assignment inside the condition keeps the list from the last attempt, which the
        // lines below examine.
        QTRY_VERIFY_WITH_TIMEOUT(!(s = scartati()).isEmpty(), 15000);
        QVERIFY(s[0].motivo.contains(motivo));
        QCOMPARE(s[0].ip_connessione, QStringLiteral("127.0.0.1"));
        // Kept apart, without the password field.
        QVERIFY(s[0].contenuto.startsWith("************"));
        QVERIFY(s[0].contenuto.contains("192.0.2.7"));
        // Matters most in the rows where the password was right and the message was discarded for
        // another reason.
        QVERIFY(!s[0].contenuto.contains(consegna));
    }
}

// The wait is cut to 500 ms. One client sends nothing and the other 4 of the 10 bytes of the code;
// both must be closed without a reply, each with its own line in the log.
void TestRete::client_muto_chiuso_dopo_l_attesa()
{
    const quint16 porta = avvia(false, 500);
    QVERIFY(porta != 0);
    Cliente muto(porta);
    QVERIFY(muto.connesso());
    Cliente mezzo(porta);
    QVERIFY(mezzo.connesso());
    mezzo.invia(cifra(codice).left(4));

    // Meanwhile others are served.
    Cliente altro(porta);
    QVERIFY(altro.connesso());
    altro.invia(cifra(codice));
    QVERIFY(altro.attendi_chiusura());
    QCOMPARE(altro.in_chiaro(), config_.questionario.testo);

    QVERIFY(muto.attendi_chiusura());
    QVERIFY(mezzo.attendi_chiusura());
    QVERIFY(muto.ricevuto.isEmpty());
    QVERIFY(mezzo.ricevuto.isEmpty());
    const QString log = registro_.join('\n');
    QVERIFY2(log.contains(QStringLiteral("127.0.0.1 non ha inviato nulla")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("127.0.0.1 ha inviato solo 4 byte")), qPrintable(log));
    QTRY_COMPARE_WITH_TIMEOUT(server_->connessioni_aperte(), 0, 10000);

    // And it still serves after that.
    Cliente dopo(porta);
    QVERIFY(dopo.connesso());
    dopo.invia(cifra(codice));
    QVERIFY(dopo.attendi_chiusura());
    QCOMPARE(dopo.in_chiaro(), config_.questionario.testo);
}

void TestRete::un_megabyte_di_spazzatura()
{
    const quint16 porta = avvia();
    QVERIFY(porta != 0);
    QSignalSpy scartato(server_.get(), &ServerQuadrivo::messaggio_scartato);
    Cliente c(porta);
    QVERIFY(c.connesso());
    // Starts like a results message and never ends its second line, so that only the size
    // gives it away, however the bytes are split on the way.
    Testo chiaro = campo_consegna + "\r\n";
    while (chiaro.size() < 1024 * 1024) {
        // Values from 0 to 255. A line feed is left out because it would end the second line, and
        // the parser could then refuse the message for its form before its size mattered. A
        // skipped byte adds nothing, so the loop counts the size reached and not the rounds.
        const char b = char(QRandomGenerator::global()->bounded(256));
        if (b != '\n') chiaro += b;
    }
    c.invia(cifra(chiaro));
    QVERIFY(c.attendi_chiusura());
    QVERIFY(c.ricevuto.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(scartato.size(), 1, 15000);
    QVERIFY2(scartato[0][0].toString().contains(QStringLiteral("più di 8192 byte")),
             qPrintable(scartato[0][0].toString()));
    QList<Scartato> s;
    QTRY_VERIFY_WITH_TIMEOUT(!(s = scartati()).isEmpty(), 15000);
    // Of a message of one megabyte at most 4096 bytes are kept, which bounds what a single sender
    // can add to the results file.
    QVERIFY(s[0].contenuto.size() <= 4096);
}

void TestRete::questionario_grande_a_un_client_lento_data()
{
    QTest::addColumn<bool>("legge");
    QTest::newRow("legge poco alla volta") << true;
    QTest::newRow("non legge mai") << false;
}

// Must hold: a questionnaire far larger than what the kernel takes at once reaches a client that
// reads slowly whole, then the end of the stream; one that never reads is cut off after the
// wait; meanwhile the others are served.
void TestRete::questionario_grande_a_un_client_lento()
{
#ifndef Q_OS_UNIX
    QSKIP("needs the server's own socket, found among the process's descriptors");
#else
    QFETCH(bool, legge);
    QByteArray q = testata(consegna);
    // Ten such lines per question, five of text and five answers, make at least 780 bytes each.
    // Enough questions of this size take the questionnaire past the 200 KiB checked below.
    const QByteArray riga(78, 'x');
    for (int d = 1; d <= massimo_domande; ++d)
        q += domanda("Domanda " + QByteArray::number(d), {riga, riga, riga, riga, riga},
                     {riga, riga, riga, riga, riga}, "1");
    // Replaces the questionnaire of init before avvia, since the server is built from config_.
    config_.questionario = prepara_questionario(q, codice);
    QVERIFY(!config_.questionario.ha_errori());
    QVERIFY(config_.questionario.testo.size() > 200 * 1024);
    // The client that never reads has to run into the wait, so it is cut to 1 second; the slow
    // reader keeps 10 seconds.
    const quint16 porta = avvia(false, legge ? 10000 : 1000);
    QVERIFY(porta != 0);

    // A plain socket with a small window, read without blocking: the server runs on this thread.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(s >= 0);
    // Set before connecting, because the window offered to the other side is negotiated when the
    // connection is opened.
    const int finestra = 4096;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &finestra, sizeof finestra);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect does not hang here although the server shares the thread: the kernel
    // completes the handshake for a listening socket before the program accepts it.
    QVERIFY(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    sockaddr_in mio = {};
    socklen_t l = sizeof mio;
    // The port the system gave to this client; together with the server's port it singles out the
    // connection in lato_del_server.
    QVERIFY(::getsockname(s, reinterpret_cast<sockaddr*>(&mio), &l) == 0);
    // Over the loopback the kernel would take the whole reply at once: a send buffer as small
    // as on a slow network makes the server send it a piece at a time.
    int lato = -1;
    // The server's descriptor exists only once the connection is accepted, and that needs the
    // event loop, which this macro runs between attempts.
    QTRY_VERIFY_WITH_TIMEOUT((lato = lato_del_server(porta, ntohs(mio.sin_port))) >= 0, 5000);
    const int invio = 4096;
    QVERIFY(::setsockopt(lato, SOL_SOCKET, SO_SNDBUF, &invio, sizeof invio) == 0);
    const Testo c = cifra(codice);
    // Sent only now, after the send buffer was reduced. Sent earlier, the reply could already be
    // in the kernel and nothing would be left to send slowly.
    QCOMPARE(::send(s, c.constData(), size_t(c.size()), 0), ssize_t(c.size()));
    QTest::qWait(300);
    QCOMPARE(server_->connessioni_aperte(), 1); // still sending, a piece at a time

    Cliente altro(porta);
    QVERIFY(altro.connesso());
    altro.invia(c);
    QVERIFY(altro.attendi_chiusura());
    QCOMPARE(altro.in_chiaro(), config_.questionario.testo);

    if (legge) {
        QByteArray ricevuto;
        bool fine = false;
        QElapsedTimer t;
        t.start();
        while (!fine && t.elapsed() < 30000) {
            char blocco[1024];
            // Without MSG_DONTWAIT this call would wait for bytes that the server, on the same
            // thread, could never send. A positive result is data, 0 is the end of the stream, and
            // a negative one leads to a short wait in which the server runs.
            const ssize_t n = ::recv(s, blocco, sizeof blocco, MSG_DONTWAIT);
            if (n > 0)
                ricevuto.append(blocco, n);
            else if (n == 0)
                fine = true;
            else
                QTest::qWait(2);
        }
        QVERIFY(fine);
        // The function that hides the code also turns the received bytes back into plain text.
        QCOMPARE(cifra(ricevuto), config_.questionario.testo);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(server_->connessioni_aperte(), 0, 10000);
        const QString log = registro_.join('\n');
        QVERIFY2(log.contains(QStringLiteral("127.0.0.1 non ha letto la risposta in tempo")),
                 qPrintable(log));
    }
    ::close(s);
    QCOMPARE(server_->connessioni_aperte(), 0);
#endif
}

void TestRete::analisi_dei_messaggi_data()
{
    QTest::addColumn<QByteArray>("messaggio");
    QTest::addColumn<bool>("finito");
    QTest::addColumn<int>("stato");
    QTest::addColumn<QString>("nota"); // the reason, or "name|address" when complete

    // The states travel through the test table as int, so that no type has to be registered with
    // Qt for them.
    const int completo = int(AnalisiEsiti::Stato::Completo);
    const int errato = int(AnalisiEsiti::Stato::Errato);
    const int incompleto = int(AnalisiEsiti::Stato::Incompleto);
    // The first line, 12 + 2 = 14 bytes. In the first row below it is followed by 22 bytes of name
    // and address, 8 of score, 2 of empty line and 7 for one wrong answer: 14 + 22 + 8 + 2 + 7 =
    // 53.
    const QByteArray p = "PAROLA      \r\n";

    // Five questions of three answers, the first correct; 4 right, question 2 answered 3.
    QTest::newRow("esempio di 53 byte")
        << QByteArray(p + "ALUNNO UNO.192.0.2.7\r\n 4   5\r\n\r\n 2  3\r\n") << false << completo
        << "ALUNNO UNO|192.0.2.7";
    QTest::newRow("nome con punti") << QByteArray(p + "A. B. C..10.1.2.3\r\n 5   5\r\n\r\n")
                                    << false << completo << "A. B. C.|10.1.2.3";
    QTest::newRow("indirizzo IPv6")
        << QByteArray(p + "Neri.fe80::1\r\n 5   5\r\n\r\n") << false << completo << "Neri|fe80::1";
    // Five wrong answers for 0 out of 5, listed from the last question to the first: the order is
    // free.
    QTest::newRow("zero esatte")
        << QByteArray(p +
                      "X.1.2.3.4\r\n 0   5\r\n\r\n 5  2\r\n 4  2\r\n 3  2\r\n 2  2\r\n 1  3\r\n")
        << false << completo << "X|1.2.3.4";
    QTest::newRow("manca la riga vuota")
        << QByteArray(p + "X.1.2.3.4\r\n 5   5\r\n 1  2\r\n") << false << errato << "riga vuota";
    QTest::newRow("zeri davanti") << QByteArray(p + "X.1.2.3.4\r\n 04   5\r\n\r\n 2  3\r\n")
                                  << false << errato << "punteggio malformata";
    QTest::newRow("spazi in più nella risposta")
        << QByteArray(p + "X.1.2.3.4\r\n 4   5\r\n\r\n 2   3\r\n") << false << errato
        << "malformata";
    // Two lines for the 5 - 3 = 2 wrong answers expected, so counting them is not enough to notice
    // the repetition.
    QTest::newRow("domanda ripetuta")
        << QByteArray(p + "X.1.2.3.4\r\n 3   5\r\n\r\n 2  3\r\n 2  2\r\n") << false << errato
        << "due volte";
    // Answer 1 is the key of all five questions, so it cannot be listed as wrong.
    QTest::newRow("la risposta giusta come errata")
        << QByteArray(p + "X.1.2.3.4\r\n 4   5\r\n\r\n 2  1\r\n") << false << errato
        << "impossibile";
    QTest::newRow("risposta che non esiste")
        << QByteArray(p + "X.1.2.3.4\r\n 4   5\r\n\r\n 2  4\r\n") << false << errato
        << "impossibile";
    QTest::newRow("domanda che non esiste")
        << QByteArray(p + "X.1.2.3.4\r\n 4   5\r\n\r\n 6  2\r\n") << false << errato << "fuori";
    QTest::newRow("più esatte che domande") << QByteArray(p + "X.1.2.3.4\r\n 6   5\r\n\r\n")
                                            << false << errato << "più risposte esatte";
    // With 5 out of 5 no wrong answer follows, so the message ends at the empty line and further
    // bytes are an error.
    QTest::newRow("byte dopo la fine")
        << QByteArray(p + "X.1.2.3.4\r\n 5   5\r\n\r\nALTRO") << false << errato << "dopo la fine";
    QTest::newRow("senza indirizzo")
        << QByteArray(p + "Nessuno\r\n 5   5\r\n\r\n") << false << errato << "indirizzo";
    QTest::newRow("riga finita con il solo LF")
        << QByteArray(p + "X.1.2.3.4\n 5   5\r\n\r\n") << false << errato << "CR LF";
    // The same bytes as in the next row. While the connection is open the missing line may still
    // arrive, so the state is Incompleto; once finito says that no more data comes, it is Errato.
    QTest::newRow("manca una risposta errata")
        << QByteArray(p + "X.1.2.3.4\r\n 3   5\r\n\r\n 2  3\r\n") << false << incompleto
        << "1 risposte errate elencate, il punteggio ne dice 2";
    QTest::newRow("manca una risposta errata, fine dei dati")
        << QByteArray(p + "X.1.2.3.4\r\n 3   5\r\n\r\n 2  3\r\n") << true << errato
        << "il punteggio ne dice 2";
    QTest::newRow("interrotto a metà riga, fine dei dati")
        << QByteArray(p + "X.1.2.3.4\r\n 3   5\r\n\r\n 2  3\r\n 1") << true << errato
        << "a metà riga";
}

void TestRete::analisi_dei_messaggi()
{
    QFETCH(QByteArray, messaggio);
    QFETCH(bool, finito);
    QFETCH(int, stato);
    QFETCH(QString, nota);

    AttesiEsiti attesi;
    attesi.pwd_consegna = "PAROLA      ";
    // Five questions, each with 3 answers and key 1. The rows about impossible answers and
    // questions out of range depend on these numbers.
    attesi.domande = QList<DatiDomanda>(5, DatiDomanda{3, 1});

    const AnalisiEsiti a = analizza_esiti(messaggio, attesi, finito);
    QCOMPARE(int(a.stato), stato);
    // For a complete message nota must match name and address exactly; otherwise it needs only to
    // be a part of the reason.
    if (a.stato == AnalisiEsiti::Stato::Completo)
        QCOMPARE(QString::fromLatin1(a.esito.nome + '|' + a.esito.ip_messaggio), nota);
    else
        QVERIFY2(a.motivo.contains(nota), qPrintable(a.motivo));
}

void TestRete::ogni_parte_iniziale_di_un_messaggio_attende()
{
    // However the message is cut, what has arrived waits for the rest, and only the whole of it
    // is complete.
    AttesiEsiti attesi;
    attesi.pwd_consegna = campo_consegna;
    attesi.domande = config_.questionario.domande;
    const QByteArray m = componi_esiti(campo_consegna, esito_valido());
    // Starts from 0 bytes, so a message of which nothing has arrived must also wait instead of
    // being refused.
    for (int n = 0; n < m.size(); ++n) {
        const AnalisiEsiti a = analizza_esiti(m.left(n), attesi, false);
        QVERIFY2(a.stato == AnalisiEsiti::Stato::Incompleto,
                 qPrintable(QStringLiteral("%1 byte: %2").arg(n).arg(a.motivo)));
    }
    // Complete although finito is false: the score, 1 out of 3, says that two wrong answers
    // follow, so the end is known without waiting for the client to close.
    QCOMPARE(int(analizza_esiti(m, attesi, false).stato), int(AnalisiEsiti::Stato::Completo));
}

// Provides a main with an event loop but no graphical interface. The moc file included below is
// needed because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestRete)
#include "test_rete.moc"
