// The questionnaire download over real loopback sockets: the exchange on its own (what goes on
// the wire, the pieces, the outcome it reports), then what the real window shows and asks.

#include "banco.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "core/protocollo.h"
#include "link/scaricamento.h"
#include "support/finestra.h"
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

const Testo ricevuto = "TEST ricevuto dal server correttamente...";
const Testo prompt_partenza = "Digita la PASSWORD per iniziare TEST...";

Testo errore_server(const Testo& host)
{
    return "Errore Socket - Server " + host + " non trovato, programma interrotto!!!";
}

// A server that answers the access code with `risposta`, scrambled as the client expects.
void rispondi_al_codice(ServerProva& server, const Testo& risposta, int chiave = 173)
{
    server.su_dati = [risposta, chiave](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == lunghezza_codice) invia_subito(s, xor_a_scalare(risposta, chiave));
    };
}

// A questionnaire of `domande` questions padded to exactly `byte` bytes.
Testo questionario_di(int domande, int byte)
{
    QuestionarioProva q;
    q.domande = domande;
    q.coda = Testo(byte - testo_questionario(q).size(), 'x'); // no LF: read by nobody
    return testo_questionario(q);
}

const Testo impostazioni_diverse_testo = "le impostazioni di questo computer sono diverse da "
                                         "quelle del docente: chiama l'insegnante";

// A download on its own, with a clock the test moves.
struct Solo
{
    explicit Solo(const Impostazioni& impostazioni = {}) : s(orologio, impostazioni), cronaca(s) {}
    QTcpSocket* socket() const { return s.findChild<QTcpSocket*>(); }
    bool concluso() const { return !cronaca.esito().isEmpty(); }

    OrologioFinto orologio;
    Scaricamento s;
    Cronaca cronaca;
};

QStringList lista(std::initializer_list<const char*> nomi)
{
    QStringList l;
    for (const char* n : nomi)
        l << QString::fromLatin1(n);
    return l;
}

} // namespace

class TestScaricamento : public QObject
{
    Q_OBJECT

  private slots:
    void indirizzo_del_server_data();
    void indirizzo_del_server();

    // The exchange alone.
    void codice_di_accesso_data();
    void codice_di_accesso();
    void risposta_in_piu_pezzi_data();
    void risposta_in_piu_pezzi();
    void esito_data();
    void esito();

    // The window.
    void nessuna_risposta();
    void pezzi_elencati_data();
    void pezzi_elencati();
    void risposta_dopo_la_finestra();
    void kill_data();
    void kill();
    void password_di_partenza_chiesta_finche_giusta();
    void server_irraggiungibile_data();
    void server_irraggiungibile();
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

// What the server box reads as: the host it keeps showing and the port tried.
void TestScaricamento::indirizzo_del_server()
{
    QFETCH(QString, scritto);
    QFETCH(QString, host);
    QFETCH(int, porta);
    QFETCH(bool, valida);

    const IndirizzoServer letto = leggi_indirizzo(a_cp1252(scritto));
    QCOMPARE(da_cp1252(letto.host), host);
    QCOMPARE(letto.porta, porta);
    QCOMPARE(letto.porta_valida, valida);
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

    Impostazioni impostazioni;
    impostazioni.codice_client = codice;
    impostazioni.chiave_iniziale_testo = chiave;
    Solo d(impostazioni);
    FineFinestra fine(d.orologio, 7000, [&] {
        return !server.connessioni.empty() && server.connessioni[0].ricevuto.size() >= lunghezza_codice;
    });
    d.s.avvia("127.0.0.1", server.porta());
    QTRY_VERIFY_WITH_TIMEOUT(d.concluso(), 30000);

    QCOMPARE(server.connessioni.size(), size_t(1));
    QCOMPARE(server.connessioni[0].ricevuto, atteso);
    // Nothing arrived: the window ran out and the download stalled without a word.
    QCOMPARE(d.cronaca.segnali, lista({"finestra_chiusa", "fermo"}));
    QCOMPARE(d.socket()->state(), QAbstractSocket::ConnectedState);
}

void TestScaricamento::risposta_in_piu_pezzi_data()
{
    QTest::addColumn<int>("domande");
    QTest::addColumn<QList<int>>("pezzi");

    QTest::newRow("tre pezzi") << 2 << QList<int>{600, 300, 50};
    QTest::newRow("un pezzo oltre 32767 byte") << 1 << QList<int>{40000};
}

void TestScaricamento::risposta_in_piu_pezzi()
{
    QFETCH(int, domande);
    QFETCH(QList<int>, pezzi);

    const int byte = std::accumulate(pezzi.begin(), pezzi.end(), 0);
    const Testo testo = questionario_di(domande, byte);
    QCOMPARE(testo.size(), byte);

    Solo d;
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_connessione = [](int, QTcpSocket* s) {
        // Room for a whole piece in one send, so that it reaches the client in one read.
        s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1 << 20);
    };
    APezzi invio(server, d.s, xor_a_scalare(testo, 173), pezzi);
    FineFinestra fine(d.orologio, 7000, [&] { return d.s.dati().size() >= byte; });
    d.s.avvia("127.0.0.1", server.porta());
    QTRY_VERIFY_WITH_TIMEOUT(d.concluso(), 30000);

    // Each piece is reported with its size; they were joined and unscrambled as one message.
    QList<qint64> attesi;
    for (int p : pezzi)
        attesi << p;
    QCOMPARE(d.cronaca.pezzi, attesi);
    QCOMPARE(d.cronaca.fasi(), lista({"finestra_chiusa", "arrivato"}));
    QCOMPARE(d.s.dati(), testo);
    // The download socket is closed once the reply is accepted.
    QVERIFY(attendi_che([&] { return server.connessioni[0].chiusa; }));
    QCOMPARE(d.socket()->state(), QAbstractSocket::UnconnectedState);
}

void TestScaricamento::esito_data()
{
    // How the server answers: with the questionnaire; with it and then closing; with half of it
    // and then closing; not at all (nobody listens); or there is no port to try.
    enum { Risponde, RispondeEChiude, MetaEChiude, Spento, SenzaPorta };
    QTest::addColumn<Testo>("partenza");
    QTest::addColumn<int>("scarto");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<int>("chiave_client");
    QTest::addColumn<int>("server");
    QTest::addColumn<QStringList>("fasi");
    QTest::addColumn<bool>("aperto"); // the socket is left connected

    const QStringList arrivato = lista({"finestra_chiusa", "arrivato"});
    const QStringList diverse = lista({"finestra_chiusa", "impostazioni_diverse"});
    QTest::newRow("completo") << Testo("via") << -1 << false << 173 << int(Risponde) << arrivato
                              << false;
    // The declared size must be below the bytes that came.
    QTest::newRow("dimensione uguale ai byte arrivati")
        << Testo("via") << 0 << false << 173 << int(Risponde)
        << lista({"finestra_chiusa", "fermo"}) << true;
    QTest::newRow("KILL") << Testo("KILL") << -1 << false << 173 << int(Risponde)
                          << lista({"finestra_chiusa", "rifiutato"}) << false;
    QTest::newRow("KILL in testa alla password")
        << Testo("KILLER") << -1 << false << 173 << int(Risponde)
        << lista({"finestra_chiusa", "rifiutato"}) << false;
    QTest::newRow("kill minuscolo") << Testo("kill") << -1 << false << 173 << int(Risponde)
                                    << arrivato << false;
    // A reply that unscrambles into noise is a settings mismatch; a real questionnaire, CR LF
    // line ends included, is not. 12 characters: a CR after them is cut off by the field.
    QTest::newRow("stessa chiave, righe CR LF") << Testo("dodicilunga1") << -1 << true << 173
                                                << int(Risponde) << arrivato << false;
    QTest::newRow("chiave diversa") << Testo("dodicilunga1") << -1 << false << 172
                                    << int(Risponde) << diverse << false;
    QTest::newRow("chiave diversa, righe CR LF") << Testo("dodicilunga1") << -1 << true << 91
                                                 << int(Risponde) << diverse << false;
    // The usual server sends the questionnaire and closes at once: that is no error.
    QTest::newRow("server che chiude dopo aver inviato")
        << Testo("via") << -1 << false << 173 << int(RispondeEChiude) << arrivato << false;
    // Closed before the whole questionnaire came: nothing more can come.
    QTest::newRow("connessione persa a met\xc3\xa0")
        << Testo("via") << -1 << false << 173 << int(MetaEChiude)
        << lista({"finestra_chiusa", "fermo", "fallito"}) << false;
    // Told from inside the receive window, which then stops at once.
    QTest::newRow("connessione rifiutata") << Testo("via") << -1 << false << 173 << int(Spento)
                                           << lista({"fallito"}) << false;
    QTest::newRow("nessuna porta") << Testo("via") << -1 << false << 173 << int(SenzaPorta)
                                   << lista({"fallito"}) << false;
}

void TestScaricamento::esito()
{
    enum { Risponde, RispondeEChiude, MetaEChiude, Spento, SenzaPorta };
    QFETCH(Testo, partenza);
    QFETCH(int, scarto);
    QFETCH(bool, crlf);
    QFETCH(int, chiave_client);
    QFETCH(int, server);
    QFETCH(QStringList, fasi);
    QFETCH(bool, aperto);

    QuestionarioProva q;
    q.partenza = partenza;
    q.scarto = scarto;
    q.domande = 1;
    Testo testo = testo_questionario(q);
    if (crlf) testo.replace("\n", "\r\n");
    const bool chiude = server == RispondeEChiude || server == MetaEChiude;
    const Testo inviato = server == MetaEChiude ? testo.left(testo.size() / 2) : testo;

    Impostazioni impostazioni;
    impostazioni.chiave_iniziale_testo = chiave_client;
    Solo d(impostazioni);
    ServerProva banco;
    QVERIFY(banco.ascolta());
    banco.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k != 0 || tutto.size() != 10) return;
        invia_subito(s, xor_a_scalare(inviato, 173));
        if (chiude) s->disconnectFromHost();
    };
    bool chiuso_prima = false;
    // The clock never moves for a server that cannot be reached: only the error can end it.
    FineFinestra fine(d.orologio, 7000, [&] {
        if (server == Spento || server == SenzaPorta) return false;
        chiuso_prima = d.socket()->state() == QAbstractSocket::UnconnectedState;
        return d.s.dati().size() >= inviato.size() && (!chiude || chiuso_prima);
    });
    if (server == Spento)
        d.s.avvia("127.0.0.1", porta_chiusa());
    else if (server == SenzaPorta)
        d.s.avvia("127.0.0.1", std::nullopt);
    else
        d.s.avvia("127.0.0.1", banco.porta());
    QTRY_VERIFY_WITH_TIMEOUT(d.concluso(), 30000);
    // A failure may still follow a stall.
    if (fasi.contains(QStringLiteral("fallito")))
        QTRY_VERIFY_WITH_TIMEOUT(d.cronaca.segnali.contains(QStringLiteral("fallito")), 10000);
    QTest::qWait(50);

    QCOMPARE(d.cronaca.fasi(), fasi);
    if (server == Spento || server == SenzaPorta) {
        QVERIFY(d.s.dati().isEmpty());
    } else {
        QCOMPARE(d.s.dati().size(), inviato.size());
        QCOMPARE(d.socket()->state(), aperto ? QAbstractSocket::ConnectedState
                                             : QAbstractSocket::UnconnectedState);
        if (!aperto) QVERIFY(attendi_che([&] { return banco.connessioni[0].chiusa; }));
    }
    if (chiude) QVERIFY(chiuso_prima);
}

// The window after the load button, when the server takes the code and says nothing.
void TestScaricamento::nessuna_risposta()
{
    ServerProva server;
    QVERIFY(server.ascolta());
    ServiziProva finti;
    quizz finestra(finti.servizi(), Impostazioni{});
    FineFinestra fine(finti.orologio, 7000, [&] {
        return !server.connessioni.empty() && server.connessioni[0].ricevuto.size() >= lunghezza_codice;
    });
    QVERIFY(carica_da(finestra, server.indirizzo()));

    // The box keeps only the host; the address of the machine is known without the server.
    QCOMPARE(controllo<QLineEdit>(finestra, "TxtNomeserver")->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(!controllo(finestra, "TxtNomeserver")->isEnabled());
    QVERIFY(!controllo(finestra, "TxtNomealunno")->isEnabled());
    QVERIFY(!controllo(finestra, "Cmdsock")->isEnabled());
    const Testo ip = testo_di(finestra, "LBLip");
    QVERIFY2(ip.startsWith("Ip="), ip.constData());
    QCOMPARE(QHostAddress(QString::fromLatin1(ip_mostrato(finestra))).protocol(),
             QAbstractSocket::IPv4Protocol);
    // Nothing arrived: the window ran out and the download stalled without a word, and nothing
    // started.
    QVERIFY(finti.dialoghi.visti.isEmpty());
    QCOMPARE(testo_di(finestra, "Cmdsock"), Testo("Buon test!"));
    QVERIFY(controllo(finestra, "Cmdsock")->font().bold());
    QVERIFY(!controllo(finestra, "Txtnumquiz")->isHidden());
    QCOMPARE(finti.terminazione.volte, 0);
    QVERIFY(!controllo(finestra, "Cmdconferma")->isEnabled());
    QCOMPARE(finestra.prova().numero_quiz, qint16(0));
}

void TestScaricamento::pezzi_elencati_data()
{
    QTest::addColumn<int>("domande");
    QTest::addColumn<QList<int>>("pezzi");
    QTest::addColumn<QStringList>("elencati");
    QTest::addColumn<Testo>("numero");

    QTest::newRow("tre pezzi") << 2 << QList<int>{600, 300, 50}
                               << QStringList{" 600", " 300", " 50"} << Testo(" 1 SU  2");
    QTest::newRow("un pezzo oltre 32767 byte")
        << 1 << QList<int>{40000} << QStringList{" 40000"} << Testo(" 1 SU  1");
}

// Each piece is listed by its size; a questionnaire that came whole starts the test.
void TestScaricamento::pezzi_elencati()
{
    QFETCH(int, domande);
    QFETCH(QList<int>, pezzi);
    QFETCH(QStringList, elencati);
    QFETCH(Testo, numero);

    const Testo testo = questionario_di(domande, std::accumulate(pezzi.begin(), pezzi.end(), 0));
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_connessione = [](int, QTcpSocket* s) {
        s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1 << 20);
    };
    Scaricamento& scaricamento = scaricamento_di(finestra);
    APezzi invio(server, scaricamento, xor_a_scalare(testo, 173), pezzi);
    FineFinestra fine(finti.orologio, 7000,
                      [&] { return scaricamento.dati().size() >= testo.size(); });
    QVERIFY(carica_da(finestra, server.indirizzo()));

    auto* elenco = controllo<QListWidget>(finestra, "List1");
    QStringList visti;
    for (int i = 0; i < elenco->count(); ++i)
        visti << elenco->item(i)->text();
    QCOMPARE(visti, elencati);
    QCOMPARE(testo_di(finestra, "Cmdsock"), Testo("Buon test!"));
    QVERIFY(!controllo(finestra, "Txtnumquiz")->isHidden());
    QCOMPARE(finti.terminazione.volte, 0);
    QCOMPARE(finti.dialoghi.visti.size(), 2);
    QCOMPARE(finti.dialoghi.visti[0].testo, ricevuto);
    QCOMPARE(finti.dialoghi.visti[0].titolo, titolo);
    QCOMPARE(finti.dialoghi.visti[1].testo, prompt_partenza);
    QCOMPARE(finestra.prova().numero_quiz, qint16(domande));
    QVERIFY(controllo(finestra, "Cmdconferma")->isEnabled());
    QCOMPARE(testo_di(finestra, "Txtnumquiz"), numero);
    QVERIFY(domanda_a_schermo(finestra) >= 1);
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
        return !server.connessioni.empty() && server.connessioni[0].ricevuto.size() >= lunghezza_codice;
    });
    QVERIFY(carica_da(finestra, server.indirizzo()));
    QCOMPARE(testo_di(finestra, "Cmdsock"), Testo("Buon test!"));

    // The questionnaire arrives after the window: it is listed and kept, but never read.
    invia_subito(server.connessioni[0].socket, xor_a_scalare(testo, 173));
    QVERIFY(attendi_che([&] { return byte_scaricati(finestra) == testo.size(); }));
    QCOMPARE(controllo<QListWidget>(finestra, "List1")->count(), 1);
    QVERIFY(finti.dialoghi.visti.isEmpty());
    QVERIFY(!controllo(finestra, "Cmdconferma")->isEnabled());
    QCOMPARE(finestra.prova().numero_quiz, qint16(0));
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
    FineFinestra fine(finti.orologio, 7000,
                      [&] { return byte_scaricati(finestra) >= testo.size(); });
    QVERIFY(carica_da(finestra, server.indirizzo()));

    if (termina) {
        QCOMPARE(finti.terminazione.volte, 1);
        // Ended: the window no longer refuses to close.
        QVERIFY(finestra.close());
        QVERIFY(finti.dialoghi.visti.isEmpty());
        QVERIFY(!controllo(finestra, "Cmdconferma")->isEnabled());
    } else {
        QCOMPARE(finti.terminazione.volte, 0);
        QCOMPARE(finti.dialoghi.visti.size(), 2);
        QCOMPARE(finti.dialoghi.visti[0].testo, ricevuto);
        QVERIFY(controllo(finestra, "Cmdconferma")->isEnabled());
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
    FineFinestra fine(finti.orologio, 7000,
                      [&] { return byte_scaricati(finestra) >= testo.size(); });
    QVERIFY(carica_da(finestra, server.indirizzo()));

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
    QVERIFY(controllo(finestra, "Cmdconferma")->isEnabled());
    QCOMPARE(finestra.prova().numero_quiz, qint16(3));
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
        didascalia_allora = testo_di(finestra, "Cmdsock");
    };
    // The clock never moves: only the error can end the window.
    FineFinestra fine(finti.orologio, 7000, [] { return false; });
    QVERIFY(carica_da(finestra, indirizzo));

    QCOMPARE(finti.dialoghi.visti.size(), 1);
    QCOMPARE(finti.dialoghi.visti[0].tipo, DialogoVisto::Messaggio);
    QCOMPARE(finti.dialoghi.visti[0].titolo, titolo);
    QCOMPARE(finti.dialoghi.visti[0].testo, errore_server("127.0.0.1"));
    // Reported from inside the receive window, which then stopped at once.
    QCOMPARE(didascalia_allora, Testo("Attendere 7 secondi..."));
    QCOMPARE(testo_di(finestra, "Cmdsock"), Testo("Attendere 7 secondi..."));
    QVERIFY(controllo(finestra, "Txtnumquiz")->isHidden());
    QCOMPARE(finti.terminazione.volte, 1);
    QVERIFY(finestra.close());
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
    FineFinestra fine(finti.orologio, 7000,
                      [&] { return byte_scaricati(finestra) >= testo.size(); });
    QVERIFY(carica_da(finestra, server.indirizzo()));

    QCOMPARE(byte_scaricati(finestra), testo.size());
    QVERIFY(!finti.dialoghi.visti.isEmpty());
    if (diverse) {
        QCOMPARE(finti.dialoghi.visti.size(), 1);
        QCOMPARE(finti.dialoghi.visti[0].testo, impostazioni_diverse_testo);
        QCOMPARE(finti.dialoghi.visti[0].titolo, titolo);
        QCOMPARE(finti.terminazione.volte, 1);
        QVERIFY(!controllo(finestra, "Cmdconferma")->isEnabled());
    } else {
        QCOMPARE(finti.dialoghi.visti[0].testo, ricevuto);
        QCOMPARE(finti.dialoghi.visti[1].testo, prompt_partenza);
        QCOMPARE(finti.terminazione.volte, 0);
        QVERIFY(controllo(finestra, "Cmdconferma")->isEnabled());
    }
}

QTEST_MAIN(TestScaricamento)
#include "test_scaricamento.moc"
