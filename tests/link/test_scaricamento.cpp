// The questionnaire download, over real loopback sockets, against the real window.

#include "banco.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "window/quizz.h"

#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

#include <numeric>

namespace {

const Testo titolo = "Quadrivo 2.0 Beta 30 Set 2014";
const Testo ricevuto = "TEST ricevuto dal server correttamente...";
const Testo prompt_partenza = "Digita la PASSWORD per iniziare TEST...";

Testo errore_server(const Testo& host)
{
    return "Errore Socket - Server " + host + " non trovato, programma interrotto!!!";
}

// A server that answers the access code with `risposta`, scrambled as the window expects.
void rispondi_al_codice(ServerProva& server, const Testo& risposta, int chiave = 173)
{
    server.su_dati = [risposta, chiave](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == 10) invia_subito(s, xor_a_scalare(risposta, chiave));
    };
}

const Testo impostazioni_diverse_testo = "le impostazioni di questo computer sono diverse da "
                                         "quelle del docente: chiama l'insegnante";

} // namespace

class TestScaricamento : public QObject
{
    Q_OBJECT

  private slots:
    void indirizzo_del_server_data();
    void indirizzo_del_server();
    void codice_di_accesso_data();
    void codice_di_accesso();
    void risposta_in_piu_pezzi();
    void pezzo_oltre_32767_byte();
    void dimensione_dichiarata_data();
    void dimensione_dichiarata();
    void risposta_dopo_la_finestra();
    void kill_data();
    void kill();
    void password_di_partenza_chiesta_finche_giusta();
    void server_irraggiungibile_data();
    void server_irraggiungibile();
    void server_che_chiude_dopo_aver_inviato();
    void impostazioni_diverse_data();
    void impostazioni_diverse();
};

void TestScaricamento::indirizzo_del_server_data()
{
    QTest::addColumn<QString>("scritto");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("porta");
    QTest::addColumn<bool>("valida");

    QTest::newRow("senza porta") << "aula3"
                                 << "aula3" << 100 << true;
    QTest::newRow("porta 81") << "aula3[81]"
                              << "aula3" << 81 << true;
    QTest::newRow("senza ]") << "aula3[81"
                             << "aula3" << 81 << true;
    QTest::newRow("coda ignorata") << "aula3[81]x[9]"
                                   << "aula3" << 81 << true;
    QTest::newRow("blank attorno e dentro") << "aula3[ 8 1 ]"
                                            << "aula3" << 81 << true;
    QTest::newRow("host vuoto") << "[81]"
                                << "" << 81 << true;
    QTest::newRow("blank nell'host") << " aula 3 [81]"
                                     << " aula 3 " << 81 << true;
    QTest::newRow("mezzo al pari") << "aula3[80.5]"
                                   << "aula3" << 80 << true;
    QTest::newRow("oltre 32767") << "aula3[32768]"
                                 << "aula3" << 32768 << true;
    QTest::newRow("massima") << "aula3[65535]"
                             << "aula3" << 65535 << true;
    QTest::newRow("solo [") << "aula3["
                            << "aula3" << 0 << false;
    QTest::newRow("nessun numero") << "aula3[abc]"
                                   << "aula3" << 0 << false;
    QTest::newRow("zero") << "aula3[0]"
                          << "aula3" << 0 << false;
    QTest::newRow("negativa") << "aula3[-81]"
                              << "aula3" << -81 << false;
    QTest::newRow("oltre 65535") << "aula3[65536]"
                                 << "aula3" << 65536 << false;
    // host:port, typed without AltGr.
    QTest::newRow("due punti") << "aula3:8100"
                               << "aula3" << 8100 << true;
    QTest::newRow("indirizzo ip e due punti") << "192.168.1.10:8100"
                                              << "192.168.1.10" << 8100 << true;
    QTest::newRow("due punti e blank") << "aula3: 8 1 "
                                       << "aula3" << 81 << true;
    QTest::newRow("due punti senza porta") << "aula3:"
                                           << "aula3" << 0 << false;
    QTest::newRow("due punti e lettere") << "aula3:http"
                                         << "aula3" << 0 << false;
    QTest::newRow("due punti oltre 65535") << "aula3:70000"
                                           << "aula3" << 70000 << false;
    QTest::newRow("parentesi prima dei due punti") << "aula3[81]:90"
                                                   << "aula3" << 81 << true;
}

void TestScaricamento::indirizzo_del_server()
{
    QFETCH(QString, scritto);
    QFETCH(QString, host);
    QFETCH(int, porta);
    QFETCH(bool, valida);

    ServiziProva finti;
    quizz finestra(finti.servizi(), Impostazioni{});
    finestra.TxtNomeserver->setText(scritto);
    finestra.leggi_server();
    QCOMPARE(finestra.TxtNomeserver->text(), host);
    QCOMPARE(finestra.porta_server, porta);
    QCOMPARE(finestra.porta_valida, valida);
}

void TestScaricamento::codice_di_accesso_data()
{
    QTest::addColumn<Testo>("codice");
    QTest::addColumn<int>("chiave");
    QTest::addColumn<bool>("porta_alta");
    QTest::addColumn<Testo>("atteso");

    // Written out by hand: code XOR 173, 172, ... 164.
    Testo atteso;
    const Testo codice = "qv7k2m9x4p";
    for (int i = 0; i < 10; ++i)
        atteso += char(quint8(codice.at(i)) ^ quint8(173 - i));
    QTest::newRow("predefiniti") << codice << 173 << false << atteso;
    // A short key wraps inside the code: 4, 3, 2, 1, 4, 3, 2, 1, 4, 3.
    QTest::newRow("chiave corta, porta sopra 32767")
        << Testo("a1b2c3d4e5") << 4 << true << Testo("\x65\x32\x60\x33\x67\x30\x66\x35\x61\x36");
}

void TestScaricamento::codice_di_accesso()
{
    QFETCH(Testo, codice);
    QFETCH(int, chiave);
    QFETCH(bool, porta_alta);
    QFETCH(Testo, atteso);

    ServerProva server;
    if (porta_alta) {
        bool preso = false;
        for (quint16 p = 45000; p < 45100 && !preso; ++p)
            preso = server.ascolta(p);
        if (!preso) QSKIP("no free port above 32767");
    } else {
        QVERIFY(server.ascolta());
    }

    ServiziProva finti;
    Impostazioni impostazioni;
    impostazioni.codice_client = codice;
    impostazioni.chiave_iniziale_testo = chiave;
    quizz finestra(finti.servizi(), impostazioni);
    FineFinestra fine(finti.orologio, 7000, [&] {
        return !server.connessioni.empty() && server.connessioni[0].ricevuto.size() >= 10;
    });
    carica_da(finestra, server.indirizzo());

    QCOMPARE(server.connessioni.size(), size_t(1));
    QCOMPARE(server.connessioni[0].ricevuto, atteso);
    QCOMPARE(finestra.codice_client.get(), codice);
    // The box keeps only the host; the address of the machine is known without the server.
    QCOMPARE(finestra.TxtNomeserver->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(!finestra.TxtNomeserver->isEnabled());
    QVERIFY(!finestra.TxtNomealunno->isEnabled());
    QVERIFY(!finestra.Cmdsock->isEnabled());
    QCOMPARE(QHostAddress(QString::fromLatin1(finestra.ip_locale)).protocol(),
             QAbstractSocket::IPv4Protocol);
    QCOMPARE(quizz::testo_di(finestra.LBLip), "Ip=" + finestra.ip_locale);
    // Nothing arrived: the window ran out and the download stalled without a word.
    QVERIFY(finti.dialoghi.visti.isEmpty());
    QCOMPARE(quizz::testo_di(finestra.Cmdsock), Testo("Buon test!"));
    QVERIFY(finestra.Cmdsock->font().bold());
    QVERIFY(!finestra.Txtnumquiz->isHidden());
    QCOMPARE(finti.terminazione.volte, 0);
}

void TestScaricamento::risposta_in_piu_pezzi()
{
    QuestionarioProva q;
    q.domande = 2;
    Testo testo = testo_questionario(q);
    q.coda = Testo(950 - testo.size(), 'x'); // no LF: read by nobody
    testo = testo_questionario(q);
    QCOMPARE(testo.size(), 950);
    const Testo cifrato = xor_a_scalare(testo, 173);
    const QList<int> pezzi = {600, 300, 50};

    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    ServerProva server;
    QVERIFY(server.ascolta());
    // Each piece leaves only once the window has listed the one before, so each is its own read.
    QTimer passo;
    int mandati = 0;
    QObject::connect(&passo, &QTimer::timeout, [&] {
        if (server.connessioni.empty() || server.connessioni[0].ricevuto.size() < 10) return;
        if (mandati < pezzi.size() && finestra.List1->count() == mandati) {
            const int da = std::accumulate(pezzi.begin(), pezzi.begin() + mandati, 0);
            invia_subito(server.connessioni[0].socket, cifrato.mid(da, pezzi[mandati]));
            ++mandati;
        }
    });
    passo.start(5);
    FineFinestra fine(finti.orologio, 7000, [&] { return finestra.byte_totali >= 950; });
    carica_da(finestra, server.indirizzo());

    QCOMPARE(finestra.List1->count(), 3);
    QCOMPARE(finestra.List1->item(0)->text(), QStringLiteral(" 600"));
    QCOMPARE(finestra.List1->item(1)->text(), QStringLiteral(" 300"));
    QCOMPARE(finestra.List1->item(2)->text(), QStringLiteral(" 50"));
    QCOMPARE(finestra.byte_totali, 950);
    QVERIFY(finestra.arrivati);
    // The pieces were joined and unscrambled as one message: the test has started.
    QCOMPARE(finti.dialoghi.visti.size(), 2);
    QCOMPARE(finti.dialoghi.visti[0].testo, ricevuto);
    QCOMPARE(finti.dialoghi.visti[0].titolo, titolo);
    QCOMPARE(finti.dialoghi.visti[1].testo, prompt_partenza);
    QCOMPARE(finestra.dati_ricevuti, testo);
    QCOMPARE(finestra.numero_quiz, qint16(2));
    QVERIFY(finestra.Cmdconferma->isEnabled());
    QCOMPARE(quizz::testo_di(finestra.Txtnumquiz), Testo(" 1 SU  2"));
    QVERIFY(domanda_a_schermo(finestra) >= 1);
    // The download socket is closed once the reply is accepted.
    QVERIFY(attendi_che([&] { return server.connessioni[0].chiusa; }));
    QCOMPARE(finestra.Winprova2->state(), QAbstractSocket::UnconnectedState);
}

void TestScaricamento::pezzo_oltre_32767_byte()
{
    QuestionarioProva q;
    q.domande = 1;
    q.coda = Testo(40000 - testo_questionario(q).size(), 'x');
    const Testo testo = testo_questionario(q);
    QCOMPARE(testo.size(), 40000);

    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_connessione = [](int, QTcpSocket* s) {
        // Room for the whole reply in one send, so that it reaches the client in one read.
        s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1 << 20);
    };
    rispondi_al_codice(server, testo);
    FineFinestra fine(finti.orologio, 7000, [&] { return finestra.byte_totali >= 40000; });
    carica_da(finestra, server.indirizzo());

    QCOMPARE(finestra.byte_totali, 40000);
    qint64 somma = 0;
    for (int i = 0; i < finestra.List1->count(); ++i) {
        const QString voce = finestra.List1->item(i)->text();
        QVERIFY2(voce.startsWith(QLatin1Char(' ')), qPrintable(voce));
        somma += voce.toLongLong();
    }
    QCOMPARE(somma, 40000);
    QCOMPARE(finestra.List1->item(0)->text(), QStringLiteral(" 40000"));
    QCOMPARE(finestra.dati_ricevuti, testo);
    QVERIFY(finestra.Cmdconferma->isEnabled());
}

void TestScaricamento::dimensione_dichiarata_data()
{
    QTest::addColumn<int>("scarto");
    QTest::addColumn<bool>("accettato");

    QTest::newRow("uguale ai byte arrivati") << 0 << false;
    QTest::newRow("un byte in meno") << -1 << true;
}

void TestScaricamento::dimensione_dichiarata()
{
    QFETCH(int, scarto);
    QFETCH(bool, accettato);

    QuestionarioProva q;
    q.scarto = scarto;
    const Testo testo = testo_questionario(q);

    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    ServerProva server;
    QVERIFY(server.ascolta());
    rispondi_al_codice(server, testo);
    FineFinestra fine(finti.orologio, 7000, [&] { return finestra.byte_totali >= testo.size(); });
    carica_da(finestra, server.indirizzo());

    QCOMPARE(finestra.byte_totali, qint32(testo.size()));
    QCOMPARE(quizz::testo_di(finestra.Cmdsock), Testo("Buon test!"));
    QVERIFY(!finestra.Txtnumquiz->isHidden());
    QCOMPARE(finti.terminazione.volte, 0);
    if (accettato) {
        QCOMPARE(finti.dialoghi.visti.size(), 2);
        QCOMPARE(finti.dialoghi.visti[0].testo, ricevuto);
        QVERIFY(finestra.Cmdconferma->isEnabled());
        QCOMPARE(finestra.Winprova2->state(), QAbstractSocket::UnconnectedState);
    } else {
        // Stalled: no word, nothing started, and the socket left open.
        QVERIFY(finti.dialoghi.visti.isEmpty());
        QVERIFY(!finestra.Cmdconferma->isEnabled());
        QCOMPARE(finestra.Winprova2->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(finestra.numero_quiz, qint16(0));
    }
}

void TestScaricamento::risposta_dopo_la_finestra()
{
    const Testo testo = testo_questionario(QuestionarioProva{});
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    ServerProva server;
    QVERIFY(server.ascolta());
    FineFinestra fine(finti.orologio, 7000, [&] {
        return !server.connessioni.empty() && server.connessioni[0].ricevuto.size() >= 10;
    });
    carica_da(finestra, server.indirizzo());
    QCOMPARE(quizz::testo_di(finestra.Cmdsock), Testo("Buon test!"));

    // The questionnaire arrives after the window: it is listed and kept, but never read.
    invia_subito(server.connessioni[0].socket, xor_a_scalare(testo, 173));
    QVERIFY(attendi_che([&] { return finestra.byte_totali == testo.size(); }));
    QCOMPARE(finestra.List1->count(), 1);
    QVERIFY(finti.dialoghi.visti.isEmpty());
    QVERIFY(!finestra.Cmdconferma->isEnabled());
    QCOMPARE(finestra.numero_quiz, qint16(0));
    QCOMPARE(finti.terminazione.volte, 0);
}

void TestScaricamento::kill_data()
{
    QTest::addColumn<Testo>("partenza");
    QTest::addColumn<bool>("termina");

    QTest::newRow("KILL") << Testo("KILL") << true;
    QTest::newRow("KILL in testa alla password") << Testo("KILLER") << true;
    QTest::newRow("kill minuscolo") << Testo("kill") << false;
}

void TestScaricamento::kill()
{
    QFETCH(Testo, partenza);
    QFETCH(bool, termina);

    QuestionarioProva q;
    q.partenza = partenza;
    q.domande = 1;
    const Testo testo = testo_questionario(q);
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{partenza});
    quizz finestra(finti.servizi(), Impostazioni{});
    ServerProva server;
    QVERIFY(server.ascolta());
    rispondi_al_codice(server, testo);
    FineFinestra fine(finti.orologio, 7000, [&] { return finestra.byte_totali >= testo.size(); });
    carica_da(finestra, server.indirizzo());

    if (termina) {
        QCOMPARE(finti.terminazione.volte, 1);
        QVERIFY(finestra.terminato);
        QVERIFY(finti.dialoghi.visti.isEmpty());
        QVERIFY(!finestra.Cmdconferma->isEnabled());
        // The socket was closed before the end.
        QVERIFY(attendi_che([&] { return server.connessioni[0].chiusa; }));
    } else {
        QCOMPARE(finti.terminazione.volte, 0);
        QCOMPARE(finti.dialoghi.visti.size(), 2);
        QCOMPARE(finti.dialoghi.visti[0].testo, ricevuto);
        QVERIFY(finestra.Cmdconferma->isEnabled());
        QCOMPARE(domanda_a_schermo(finestra), 1);
    }
}

void TestScaricamento::password_di_partenza_chiesta_finche_giusta()
{
    QuestionarioProva q;
    q.partenza = "abc";
    const Testo testo = testo_questionario(q);
    ServiziProva finti;
    // A trailing blank, capitals, a cancelled dialog: each is refused without a word.
    finti.dialoghi.risposte.append(QList<Testo>{"abc ", "ABC", "", " abc", "abc"});
    quizz finestra(finti.servizi(), Impostazioni{});
    ServerProva server;
    QVERIFY(server.ascolta());
    rispondi_al_codice(server, testo);
    FineFinestra fine(finti.orologio, 7000, [&] { return finestra.byte_totali >= testo.size(); });
    carica_da(finestra, server.indirizzo());

    QCOMPARE(finti.dialoghi.visti.size(), 6);
    QCOMPARE(finti.dialoghi.visti[0].tipo, DialogoVisto::Messaggio);
    for (int i = 1; i <= 5; ++i) {
        QCOMPARE(finti.dialoghi.visti[i].tipo, DialogoVisto::Domanda);
        QCOMPARE(finti.dialoghi.visti[i].testo, prompt_partenza);
        QCOMPARE(finti.dialoghi.visti[i].titolo, titolo);
        // The password is typed in front of the class: it is not echoed.
        QCOMPARE(finti.dialoghi.visti[i].stile, Dialoghi::Stile::Segreto);
    }
    QVERIFY(finti.dialoghi.risposte.isEmpty());
    QVERIFY(finestra.Cmdconferma->isEnabled());
    QCOMPARE(finestra.numero_quiz, qint16(3));
}

void TestScaricamento::server_irraggiungibile_data()
{
    QTest::addColumn<QString>("coda");

    QTest::newRow("connessione rifiutata") << QString(); // a port just closed
    QTest::newRow("porta 0") << "[0]";
    QTest::newRow("porta negativa") << "[-1]";
    QTest::newRow("porta 65536") << "[65536]";
    QTest::newRow("porta enorme") << "[99999999999]";
    QTest::newRow("solo [") << "[";
    QTest::newRow("porta senza numero") << "[abc]";
}

void TestScaricamento::server_irraggiungibile()
{
    QFETCH(QString, coda);
    const QString indirizzo = coda.isNull() ? QStringLiteral("127.0.0.1[%1]").arg(porta_chiusa())
                                            : QStringLiteral("127.0.0.1") + coda;

    ServiziProva finti;
    quizz finestra(finti.servizi(), Impostazioni{});
    Testo didascalia_allora;
    finti.dialoghi.durante = [&](const DialogoVisto&) {
        didascalia_allora = quizz::testo_di(finestra.Cmdsock);
    };
    // The clock never moves: only the error can end the window.
    FineFinestra fine(finti.orologio, 7000, [] { return false; });
    carica_da(finestra, indirizzo);

    QCOMPARE(finti.dialoghi.visti.size(), 1);
    QCOMPARE(finti.dialoghi.visti[0].tipo, DialogoVisto::Messaggio);
    QCOMPARE(finti.dialoghi.visti[0].titolo, titolo);
    QCOMPARE(finti.dialoghi.visti[0].testo, errore_server("127.0.0.1"));
    // Reported from inside the receive window, which then stopped at once.
    QCOMPARE(didascalia_allora, Testo("Attendere 7 secondi..."));
    QCOMPARE(quizz::testo_di(finestra.Cmdsock), Testo("Attendere 7 secondi..."));
    QVERIFY(finestra.Txtnumquiz->isHidden());
    QCOMPARE(finti.terminazione.volte, 1);
    QVERIFY(finestra.terminato);
}

void TestScaricamento::server_che_chiude_dopo_aver_inviato()
{
    // The usual server: it sends the questionnaire and closes at once. That is no error.
    const Testo testo = testo_questionario(QuestionarioProva{});
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int, QTcpSocket* s, const Testo& tutto) {
        if (tutto.size() == 10) {
            invia_subito(s, xor_a_scalare(testo, 173));
            s->disconnectFromHost();
        }
    };
    bool chiuso_prima = false;
    FineFinestra fine(finti.orologio, 7000, [&] {
        chiuso_prima = finestra.Winprova2->state() == QAbstractSocket::UnconnectedState;
        return finestra.byte_totali >= testo.size() && chiuso_prima;
    });
    carica_da(finestra, server.indirizzo());

    QVERIFY(chiuso_prima);
    QCOMPARE(finti.terminazione.volte, 0);
    QCOMPARE(finti.dialoghi.visti.size(), 2);
    QCOMPARE(finti.dialoghi.visti[0].testo, ricevuto);
    QVERIFY(finestra.Cmdconferma->isEnabled());
}

void TestScaricamento::impostazioni_diverse_data()
{
    QTest::addColumn<int>("chiave_client");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<bool>("diverse");

    QTest::newRow("stessa chiave") << 173 << false << false;
    QTest::newRow("stessa chiave, righe CR LF") << 173 << true << false;
    QTest::newRow("chiave diversa") << 172 << false << true;
    QTest::newRow("chiave diversa, righe CR LF") << 91 << true << true;
}

// Must hold: a reply that unscrambles into noise is a settings mismatch, told in plain words,
// then the end; never "TEST ricevuto..." followed by a password nothing can match. A real
// questionnaire, CR LF line ends included, still starts.
void TestScaricamento::impostazioni_diverse()
{
    QFETCH(int, chiave_client);
    QFETCH(bool, crlf);
    QFETCH(bool, diverse);

    QuestionarioProva q;
    q.partenza = "dodicilunga1"; // 12 characters: a CR after it is cut off by the field
    Testo testo = testo_questionario(q);
    if (crlf) testo.replace("\n", "\r\n");
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"dodicilunga1"});
    Impostazioni impostazioni;
    impostazioni.chiave_iniziale_testo = chiave_client;
    quizz finestra(finti.servizi(), impostazioni);
    ServerProva server;
    QVERIFY(server.ascolta());
    rispondi_al_codice(server, testo, 173);
    FineFinestra fine(finti.orologio, 7000, [&] { return finestra.byte_totali >= testo.size(); });
    carica_da(finestra, server.indirizzo());

    QCOMPARE(finestra.byte_totali, qint32(testo.size()));
    QVERIFY(!finti.dialoghi.visti.isEmpty());
    if (diverse) {
        QCOMPARE(finti.dialoghi.visti.size(), 1);
        QCOMPARE(finti.dialoghi.visti[0].testo, impostazioni_diverse_testo);
        QCOMPARE(finti.dialoghi.visti[0].titolo, titolo);
        QCOMPARE(finti.terminazione.volte, 1);
        QVERIFY(!finestra.Cmdconferma->isEnabled());
    } else {
        QCOMPARE(finti.dialoghi.visti[0].testo, ricevuto);
        QCOMPARE(finti.dialoghi.visti[1].testo, prompt_partenza);
        QCOMPARE(finti.terminazione.volte, 0);
        QVERIFY(finestra.Cmdconferma->isEnabled());
    }
}

QTEST_MAIN(TestScaricamento)
#include "test_scaricamento.moc"
