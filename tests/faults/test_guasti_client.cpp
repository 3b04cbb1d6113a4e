// The client against servers that misbehave: they stop in the middle, trickle, send far more
// than they declare, or reset the results connection. The receive window runs on the real
// monotonic clock, shortened; whatever arrives, the client must not crash, hang, accept a
// truncated questionnaire or lose track of its own state.

#include "banco.h"

#include "core/protocollo.h"
#include "link/consegna.h"
#include "link/scaricamento.h"
#include "platform/servizi_qt.h"
#include "scramble/cripto.h"
#include "support/finestra.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

const Testo ricevuto_ok = "TEST ricevuto dal server correttamente...";
const Testo ricevuta = "IL SERVER HA RICEVUTO IL TUO TEST CORRETTAMENTE...";
const Testo errore_invio =
    "Attenzione, Errore Spedizione Esiti al Server ... NON CHIUDERE IL PROGRAMMA !!!";

// The doubles, but elapsed time from the real clock: the window really lasts what it says.
struct ServiziTempoVero : ServiziProva
{
    OrologioQt vero;
    Servizi servizi() { return Servizi{dialoghi, vero, casuale_vero, processi, terminazione}; }
};

int conta(const QList<DialogoVisto>& visti, const Testo& inizio)
{
    return int(std::count_if(visti.begin(), visti.end(),
                             [&](const DialogoVisto& v) { return v.testo.startsWith(inizio); }));
}

// Closes with a reset instead of a FIN: a linger time of zero drops what is unsent.
void reimposta(QTcpSocket* s)
{
#ifdef Q_OS_UNIX
    const linger l{1, 0};
    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
#endif
    s->abort();
}

Testo cifrato(Testo t)
{
    cripto_testo(t, Impostazioni{}.chiave_iniziale_testo);
    return t;
}

// The settings with the receive window shortened.
Impostazioni con_finestra(qint64 ms)
{
    Impostazioni i;
    i.finestra_ricezione_ms = ms;
    return i;
}

// The download and the delivery of a window.
Scaricamento* scaricamento(const quizz& finestra)
{
    return controllo<Scaricamento>(finestra, QStringLiteral("Winprova2"));
}
Consegna* consegna(const quizz& finestra)
{
    return controllo<Consegna>(finestra, QStringLiteral("winProva"));
}

// The bytes counted so far: the sum of the pieces the client lists.
qint64 contati(const quizz& finestra)
{
    const auto* lista = controllo<QListWidget>(finestra, QStringLiteral("List1"));
    qint64 somma = 0;
    for (int k = 0; k < lista->count(); ++k)
        somma += lista->item(k)->text().trimmed().toLongLong();
    return somma;
}

// The first question is on screen, or the program has ended.
bool prova_iniziata_o_finita(const quizz& finestra, const ServiziFinti& finti)
{
    return controllo(finestra, QStringLiteral("Cmdconferma"))->isEnabled() ||
           finti.terminazione.volte > 0;
}

} // namespace

class TestGuastiClient : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void server_che_si_ferma_a_meta_data();
    void server_che_si_ferma_a_meta();
    void server_che_gocciola_oltre_la_finestra();
    void molto_piu_del_dichiarato_data();
    void molto_piu_del_dichiarato();
    void server_esiti_che_resetta_dopo_aver_letto();

  private:
    QTemporaryDir cartella_;
};

// A failed delivery leaves its rescue copy in the working directory: keep it out of the tree.
void TestGuastiClient::initTestCase()
{
    QVERIFY(cartella_.isValid());
    QVERIFY(QDir::setCurrent(cartella_.path()));
}

void TestGuastiClient::server_che_si_ferma_a_meta_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<int>("meta");        // 1: half the questionnaire is sent, 0: nothing
    QTest::addColumn<int>("chiusura_ms"); // when the server ends the connection
    QTest::newRow("chiude a meta") << false << 1 << 50;
    QTest::newRow("resetta a meta") << true << 1 << 50;
    QTest::newRow("chiude senza dati") << false << 0 << 50;
    QTest::newRow("resetta senza dati") << true << 0 << 50;
    // The window has ended and the download stalled: the close still ends it.
    QTest::newRow("chiude dopo la finestra") << false << 1 << 2500;
    QTest::newRow("resetta dopo la finestra") << true << 1 << 2500;
}

// Must hold: half a questionnaire is never accepted, and a connection the server closes or resets
// before the whole questionnaire came is a lost connection: the socket-error message, once, then
// the end, never "TEST ricevuto..." and never a client left silent behind "Buon test!".
void TestGuastiClient::server_che_si_ferma_a_meta()
{
    QFETCH(bool, reset);
    QFETCH(int, meta);
    QFETCH(int, chiusura_ms);
    QuestionarioProva q;
    q.domande = 5;
    const Testo testo = testo_questionario(q);
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int, QTcpSocket* s, const Testo& tutto) {
        if (tutto.size() != 10) return;
        if (meta) invia_subito(s, cifrato(testo).left(testo.size() / 2));
        QTimer::singleShot(chiusura_ms, s, [s, reset] {
            if (reset)
                reimposta(s);
            else
                s->disconnectFromHost();
        });
    };
    ServiziTempoVero finti;
    quizz finestra(finti.servizi(), con_finestra(1500));
    carica_da(finestra, server.indirizzo());
    QVERIFY(attendi_che([&] { return finti.terminazione.volte > 0; }, 10000));

    QCOMPARE(scaricamento(finestra)->dati().size(), qsizetype(meta * (testo.size() / 2)));
    QCOMPARE(conta(finti.dialoghi.visti, ricevuto_ok), 0);
    QCOMPARE(finti.dialoghi.visti.size(), 1);
    QCOMPARE(finti.dialoghi.visti[0].testo,
             Testo("Errore Socket - Server 127.0.0.1 non trovato, programma interrotto!!!"));
    QCOMPARE(finti.terminazione.volte, 1);
    QCOMPARE(finestra.prova().numero_quiz, qint16(0));
    QVERIFY(!controllo(finestra, "Cmdconferma")->isEnabled());
}

// Must hold: the check runs once, at the end of the window, on what came by then. Bytes that
// keep trickling in afterwards are taken and counted but never start the test, and nothing
// asks the student anything; the client keeps handling events throughout.
void TestGuastiClient::server_che_gocciola_oltre_la_finestra()
{
    QuestionarioProva q;
    q.domande = 1;
    const Testo testo = cifrato(testo_questionario(q));
    ServerProva server;
    QVERIFY(server.ascolta());
    QTimer goccia;
    goccia.setInterval(5);
    qsizetype inviati = 0;
    QPointer<QTcpSocket> verso;
    connect(&goccia, &QTimer::timeout, this, [&] {
        if (!verso || inviati >= testo.size()) {
            goccia.stop();
            return;
        }
        invia_subito(verso, testo.mid(inviati++, 1));
    });
    server.su_dati = [&](int, QTcpSocket* s, const Testo& tutto) {
        if (tutto.size() != 10) return;
        verso = s;
        goccia.start();
    };
    ServiziTempoVero finti;
    quizz finestra(finti.servizi(), con_finestra(300));
    Scaricamento* s = scaricamento(finestra);
    QSignalSpy chiusa(s, &Scaricamento::finestra_chiusa);
    carica_da(finestra, server.indirizzo());

    // The window ends with part of the questionnaire. The spy's own event loop runs without
    // pauses, so the server trickles at its own pace meanwhile.
    if (chiusa.isEmpty()) QVERIFY(chiusa.wait(10000));
    QCOMPARE(chiusa.count(), 1);
    QVERIFY(contati(finestra) < testo.size());
    QVERIFY(attendi_che([&] { return contati(finestra) == testo.size(); }, 30000));
    QCOMPARE(s->dati().size(), testo.size());
    QCOMPARE(finti.dialoghi.visti.size(), 0);
    QCOMPARE(finti.terminazione.volte, 0);
    QCOMPARE(finestra.prova().numero_quiz, qint16(0));
    QVERIFY(!controllo(finestra, "Cmdconferma")->isEnabled());
    goccia.stop();
}

void TestGuastiClient::molto_piu_del_dichiarato_data()
{
    QTest::addColumn<int>("domande");
    QTest::addColumn<int>("spazzatura");
    QTest::addColumn<int>("attese");

    // The store holds 299 questions: the rest of the text is not read.
    QTest::newRow("400 domande") << 400 << 0 << 299;
    // Two megabytes after the last record, LFs included: they read as more records, never more
    // than the store holds, and the real questions keep their place.
    QTest::newRow("3 domande e 2 MB") << 3 << 2 * 1024 * 1024 << -1;
}

// Must hold: a reply far longer than its header declares is taken whole (it passes the size
// check), never overruns the store, and starts a well-formed test: every question drawn once,
// the first one on screen.
void TestGuastiClient::molto_piu_del_dichiarato()
{
    QFETCH(int, domande);
    QFETCH(int, spazzatura);
    QFETCH(int, attese);

    QuestionarioProva q;
    q.domande = domande;
    const Testo chiaro = testo_questionario(q);
    Testo coda(spazzatura, Qt::Uninitialized);
    for (char& c : coda)
        c = char(QRandomGenerator::global()->bounded(256));
    for (qsizetype k = 0; k < coda.size(); k += 97)
        coda[k] = '\n';
    const Testo risposta = cifrato(chiaro + coda);

    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int, QTcpSocket* s, const Testo& tutto) {
        if (tutto.size() == lunghezza_codice) invia_subito(s, risposta);
    };
    ServiziTempoVero finti;
    finti.dialoghi.risposte.enqueue("via");
    quizz finestra(finti.servizi(), con_finestra(2500));
    carica_da(finestra, server.indirizzo());
    QVERIFY(attendi_che([&] { return prova_iniziata_o_finita(finestra, finti); }, 20000));

    QCOMPARE(scaricamento(finestra)->dati().size(), risposta.size());
    QCOMPARE(conta(finti.dialoghi.visti, ricevuto_ok), 1);
    QVERIFY(controllo(finestra, "Cmdconferma")->isEnabled());
    const Prova& prova = finestra.prova();
    if (attese > 0) QCOMPARE(int(prova.numero_quiz), attese);
    QVERIFY(prova.numero_quiz >= qMin(domande, 299) && prova.numero_quiz <= 299);
    for (int d = 1; d <= qMin(domande, 299); ++d)
        QCOMPARE(prova.quiz(d).testo(1).get().trimmed(), "Testo della domanda " + Testo::number(d));
    QList<int> viste(prova.numero_quiz + 1, 0);
    for (int p = 1; p <= prova.numero_quiz; ++p) {
        const int n = prova.estratti(p).numero;
        QVERIFY(n >= 1 && n <= prova.numero_quiz);
        QCOMPARE(++viste[n], 1);
    }
    QCOMPARE(prova.corrente, qint16(2));
    QCOMPARE(finti.terminazione.volte, 0);
}

// Must hold: a results server that takes the whole message and then resets the connection
// without answering is a failed delivery. The student is told once, in the box and in a dialog,
// never told it was received; the review goes on and the program ends as usual, once.
void TestGuastiClient::server_esiti_che_resetta_dopo_aver_letto()
{
    QuestionarioProva q;
    q.domande = 2;
    const Testo testo = cifrato(testo_questionario(q));
    ServerProva server;
    QVERIFY(server.ascolta());
    ServiziTempoVero finti;
    finti.dialoghi.risposte.enqueue("via");
    quizz finestra(finti.servizi(), con_finestra(1500));
    bool resettato = false;
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == lunghezza_codice) {
            invia_subito(s, testo);
            s->disconnectFromHost();
        }
        if (k >= 1 && tutto.size() == consegna(finestra)->cifrato().size()) {
            resettato = true;
            reimposta(s);
        }
    };
    carica_da(finestra, server.indirizzo());
    QVERIFY(attendi_che([&] { return prova_iniziata_o_finita(finestra, finti); }, 10000));
    QVERIFY(controllo(finestra, "Cmdconferma")->isEnabled());
    rispondi_a_tutte(
        finestra, finti.dialoghi, [](int) { return 2; }, "corr");
    auto* invio = controllo<QPushButton>(finestra, "Cmdinvio");
    QVERIFY(invio->isEnabled());

    finti.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo.startsWith("Punteggio conseguito"))
            attendi_che([&] { return conta(finti.dialoghi.visti, errore_invio) > 0; });
    };
    finti.dialoghi.risposte.enqueue("corr");
    invio->click();

    QVERIFY(resettato);
    QCOMPARE(conta(finti.dialoghi.visti, errore_invio), 1);
    QCOMPARE(conta(finti.dialoghi.visti, ricevuta), 0);
    QCOMPARE(conta(finti.dialoghi.visti, "Programma terminato"), 1);
    QCOMPARE(testo_di(finestra, "Txttesto"), errore_invio);
    QCOMPARE(finti.terminazione.volte, 1);
    QVERIFY(!invio->isEnabled());
    // The result is not lost: one rescue copy, the exact bytes that were sent.
    const QStringList rimasti = QDir(QStringLiteral("esiti-da-consegnare")).entryList(QDir::Files);
    QCOMPARE(rimasti.size(), 1);
    QFile copia(QStringLiteral("esiti-da-consegnare/") + rimasti[0]);
    QVERIFY(copia.open(QIODevice::ReadOnly));
    QCOMPARE(copia.readAll(), server.connessioni[1].ricevuto);
}

QTEST_MAIN(TestGuastiClient)
#include "test_guasti_client.moc"
