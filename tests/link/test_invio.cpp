// Sending the result: the message, the delivery on its own over a loopback socket, and the whole
// run with the real window up to the end of the review, with the upload's events arriving while
// the dialogs are open.

#include "banco.h"

#include "core/cp1252.h"
#include "core/protocollo.h"
#include "link/consegna.h"
#include "model/prova.h"
#include "scramble/cripto.h"
#include "support/finestra.h"
#include "window/quizz.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using Sbagliate = QList<QPair<int, int>>;

namespace {

const Testo ricevuta = "IL SERVER HA RICEVUTO IL TUO TEST CORRETTAMENTE...";
const Testo errore_invio =
    "Attenzione, Errore Spedizione Esiti al Server ... NON CHIUDERE IL PROGRAMMA !!!";

Testo esiti_attesi(const Testo& consegna12, const Testo& nome, const Testo& ip,
                   const Testo& punteggio, const Sbagliate& sbagliate)
{
    Testo m = consegna12 + "\r\n" + nome + '.' + ip + "\r\n" + punteggio + "\r\n";
    for (const auto& [d, r] : sbagliate)
        m += "\r\n " + Testo::number(d) + "  " + Testo::number(r);
    return m + "\r\n";
}

int conta(const QList<DialogoVisto>& visti, const Testo& testo)
{
    return int(std::count_if(visti.begin(), visti.end(),
                             [&](const DialogoVisto& v) { return v.testo == testo; }));
}

int indice(const QList<DialogoVisto>& visti, const Testo& inizio)
{
    for (int i = 0; i < visti.size(); ++i)
        if (visti[i].testo.startsWith(inizio)) return i;
    return -1;
}

// Every entry of the rescue folder in the working directory, temporary files included.
QStringList file_esiti_locali()
{
    return QDir(QStringLiteral("esiti-da-consegnare"))
        .entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The acknowledgement comes in two pieces; the second finds the socket closed.
void conferma_in_due_pezzi(QTcpSocket* s, bool& seconda_parte)
{
    Testo ok = "RICEVUTO";
    cripto_testo(ok, 173);
    invia_subito(s, ok.left(3));
    QTimer::singleShot(30, s, [s, ok, &seconda_parte] {
        invia_subito(s, ok.mid(3));
        seconda_parte = true;
    });
}

// The rescue copy of `cifrato` as the window writes it before sending; empty when it failed.
QString copia_di_riserva(const QTemporaryDir& cartella, const Testo& cifrato)
{
    const QString copia = cartella.filePath(QStringLiteral("copia.esito"));
    QFile f(copia);
    if (!cartella.isValid() || !f.open(QIODevice::WriteOnly) || f.write(cifrato) != cifrato.size())
        return {};
    return copia;
}

} // namespace

class TestInvio : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void messaggio_data();
    void messaggio();
    void consegna_data();
    void consegna();
    void consegna_riprovata();
    void invio_completo();
    void invio_fallito_data();
    void invio_fallito();
    void invio_riuscito_dopo();
    void copia_non_salvata_data();
    void copia_non_salvata();

  private:
    QTemporaryDir cartella_;
};

// The rescue folder lives in the working directory: each test starts in an empty one.
void TestInvio::initTestCase()
{
    QVERIFY(cartella_.isValid());
    QVERIFY(QDir::setCurrent(cartella_.path()));
}

void TestInvio::init()
{
    QDir(QStringLiteral("esiti-da-consegnare")).removeRecursively();
    QFile::remove(QStringLiteral("esiti-da-consegnare"));
}

void TestInvio::messaggio_data()
{
    QTest::addColumn<Testo>("consegna");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<Testo>("ip");
    QTest::addColumn<Testo>("punteggio");
    QTest::addColumn<Sbagliate>("sbagliate");
    QTest::addColumn<Testo>("atteso");

    QTest::newRow("esempio di 53 byte")
        << Testo("segreto") << "ALUNNO UNO" << Testo("192.0.2.7") << Testo(" 4   5")
        << Sbagliate{{2, 3}}
        << Testo("segreto     \r\nALUNNO UNO.192.0.2.7\r\n 4   5\r\n\r\n 2  3\r\n");
    QTest::newRow("nessun errore")
        << Testo("x") << "B C" << Testo("10.0.0.1") << Testo(" 5   5") << Sbagliate{}
        << Testo("x           \r\nB C.10.0.0.1\r\n 5   5\r\n\r\n");
    QTest::newRow("punto nel nome, password piena")
        << Testo("abcdefghijkl") << "ROSSI M." << Testo("10.0.0.1") << Testo(" 0   1")
        << Sbagliate{{1, 2}}
        << Testo("abcdefghijkl\r\nROSSI M..10.0.0.1\r\n 0   1\r\n\r\n 1  2\r\n");
    QTest::newRow("ordine dato, tre cifre, risposta 0")
        << Testo("p") << "N" << Testo("10.0.0.1") << Testo(" 1   150")
        << Sbagliate{{120, 4}, {7, 0}, {100, 5}}
        << Testo("p           \r\nN.10.0.0.1\r\n 1   150\r\n\r\n 120  4\r\n 7  0\r\n 100  5\r\n");
}

void TestInvio::messaggio()
{
    QFETCH(Testo, consegna);
    QFETCH(QString, nome);
    QFETCH(Testo, ip);
    QFETCH(Testo, punteggio);
    QFETCH(Sbagliate, sbagliate);
    QFETCH(Testo, atteso);

    Prova prova;
    prova.testata.pwd_consegna = consegna;
    prova.nerrati = qint16(sbagliate.size());
    for (int e = 1; e <= sbagliate.size(); ++e)
        prova.errati(e) =
            QuizErrato{qint16(sbagliate[e - 1].first), qint16(sbagliate[e - 1].second)};

    const Testo messaggio = messaggio_esiti(prova, a_cp1252(nome), ip, punteggio);
    QCOMPARE(messaggio, atteso);
    if (QTest::currentDataTag() == QByteArray("esempio di 53 byte"))
        QCOMPARE(messaggio.size(), 53);
}

// How the server takes the result.
enum ServerConsegna { Conferma, Spento, ChiudeSubito, Interrompe, Tace };

void TestInvio::consegna_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("ricevuto");

    QTest::newRow("conferma in due pezzi") << int(Conferma) << true;
    QTest::newRow("server spento: connessione rifiutata") << int(Spento) << false;
    QTest::newRow("chiude senza rispondere") << int(ChiudeSubito) << false;
    QTest::newRow("interrompe la connessione") << int(Interrompe) << false;
    QTest::newRow("riceve e tace") << int(Tace) << false;
}

// The delivery alone: the exact bytes go out, and the rescue copy goes only once the server
// acknowledges.
void TestInvio::consegna()
{
    QFETCH(int, server);
    QFETCH(bool, ricevuto);

    Testo cifrato = "cons        \r\nROSSI MARIO.10.0.0.1\r\n 1   3\r\n\r\n 2  3\r\n 3  1\r\n";
    cripto_testo(cifrato, 173);
    QTemporaryDir cartella;
    const QString copia = copia_di_riserva(cartella, cifrato);
    QVERIFY(!copia.isEmpty());

    ServerProva banco;
    QVERIFY(banco.ascolta());
    bool seconda_parte = false;
    banco.su_connessione = [&](int, QTcpSocket* s) {
        if (server == ChiudeSubito) s->disconnectFromHost();
        if (server == Interrompe) s->abort();
    };
    banco.su_dati = [&](int, QTcpSocket* s, const Testo& tutto) {
        if (server != Conferma || tutto.size() != cifrato.size()) return;
        conferma_in_due_pezzi(s, seconda_parte);
    };

    Consegna c(173);
    QSignalSpy ricevuti(&c, &Consegna::ricevuto);
    QSignalSpy falliti(&c, &Consegna::fallito);
    c.invia(QStringLiteral("127.0.0.1"), server == Spento ? porta_chiusa() : banco.porta(),
            cifrato, copia);
    QCOMPARE(c.cifrato(), cifrato);
    if (server == Conferma)
        QVERIFY(attendi_che([&] { return seconda_parte && banco.connessioni[0].chiusa; }));
    else if (server == Tace)
        QVERIFY(attendi_che([&] {
            return !banco.connessioni.empty() && banco.connessioni[0].ricevuto == cifrato;
        }));
    else
        QVERIFY(attendi_che([&] { return falliti.count() > 0; }));
    // Whatever else would come, comes now.
    QTest::qWait(100);

    QCOMPARE(ricevuti.count(), ricevuto ? 1 : 0);
    QCOMPARE(falliti.count(), server == Conferma || server == Tace ? 0 : 1);
    if (ricevuto) {
        // Only the reply's first piece is taken, unscrambled.
        QCOMPARE(ricevuti[0][0].value<Testo>(), Testo("RIC"));
        QCOMPARE(banco.connessioni[0].ricevuto, cifrato);
    }
    // Acknowledged: the rescue copy is gone. Otherwise it stays, untouched.
    QCOMPARE(QFile::exists(copia), !ricevuto);
    QCOMPARE(c.copia(), ricevuto ? QString() : copia);
    if (!ricevuto) {
        QFile f(copia);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), cifrato);
    }
}

// A server that is down when the result leaves and comes back later: the same bytes go again by
// themselves until it acknowledges, and the failure is reported once.
void TestInvio::consegna_riprovata()
{
    Testo cifrato = "cons        \r\nROSSI MARIO.10.0.0.1\r\n 3   3\r\n\r\n";
    cripto_testo(cifrato, 173);
    QTemporaryDir cartella;
    const QString copia = copia_di_riserva(cartella, cifrato);
    QVERIFY(!copia.isEmpty());

    const quint16 porta = porta_chiusa();
    ServerProva banco;
    // Comes back as one that takes the bytes and hangs up without a word, then as a real one.
    int tentativi_visti = 0;
    banco.su_connessione = [&](int k, QTcpSocket* s) {
        ++tentativi_visti;
        if (k == 0) s->disconnectFromHost();
    };
    banco.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k > 0 && tutto == cifrato) invia_subito(s, xor_a_scalare("OK", 173));
    };

    Consegna c(173);
    c.imposta_riprova(150, 50);
    QSignalSpy ricevuti(&c, &Consegna::ricevuto);
    QSignalSpy falliti(&c, &Consegna::fallito);
    c.invia(QStringLiteral("127.0.0.1"), porta, cifrato, copia);
    QVERIFY(attendi_che([&] { return falliti.count() == 1; }));
    // Tries against the closed port go on in silence.
    QVERIFY(attendi_che([&] { return c.tentativi() >= 3; }));
    QCOMPARE(falliti.count(), 1);
    QVERIFY(QFile::exists(copia));

    QVERIFY(banco.ascolta(porta));
    QVERIFY(attendi_che([&] { return ricevuti.count() == 1; }));
    QTest::qWait(600); // no try follows the acknowledgement
    QCOMPARE(ricevuti.count(), 1);
    QCOMPARE(falliti.count(), 1);
    QCOMPARE(tentativi_visti, 2);
    QCOMPARE(banco.connessioni[1].ricevuto, cifrato);
    QCOMPARE(ricevuti[0][0].value<Testo>(), Testo("OK"));
    QVERIFY(!QFile::exists(copia));
    QCOMPARE(c.copia(), QString());
}

void TestInvio::invio_completo()
{
    QuestionarioProva q; // start "via", delivery "cons", correction "corr", 3 questions
    const Testo questionario = testo_questionario(q);
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    controllo<QLineEdit>(finestra, "TxtNomealunno")->setText(QStringLiteral("ROSSI M. MARIO"));

    Testo atteso;
    bool seconda_parte = false;
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == lunghezza_codice) invia_subito(s, xor_a_scalare(questionario, 173));
        if (k >= 1 && !atteso.isEmpty() && tutto.size() == atteso.size()) {
            conferma_in_due_pezzi(s, seconda_parte);
        }
    };
    FineFinestra fine(finti.orologio, 7000, [&] {
        return byte_scaricati(finestra) >= questionario.size();
    });
    QVERIFY(carica_da(finestra, server.indirizzo()));
    QVERIFY(controllo(finestra, "Cmdconferma")->isEnabled());

    // Question 1 right; questions 2 and 3 wrong.
    const auto sbagliate = rispondi_a_tutte(
        finestra, finti.dialoghi, [](int d) { return d == 1   ? 1
                                                     : d == 2 ? 3
                                                              : 1; }, "corr");
    QCOMPARE(sbagliate.size(), 2);
    auto* invio = controllo<QPushButton>(finestra, "Cmdinvio");
    QVERIFY(invio->isEnabled());
    atteso =
        esiti_attesi("cons        ", "ROSSI M. MARIO", ip_mostrato(finestra), " 1   3", sbagliate);

    bool disabilitato = false;
    bool ridimensionabile = false;
    finti.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo.startsWith("Punteggio conseguito") &&
            conta(finti.dialoghi.visti, ricevuta) == 0) {
            disabilitato = !invio->isEnabled();
            ridimensionabile = finestra.minimumSize() != finestra.maximumSize() &&
                               finestra.windowFlags().testFlag(Qt::Tool);
            // The student reads the score while the upload goes on behind the dialog.
            attendi_che([&] { return conta(finti.dialoghi.visti, ricevuta) > 0; });
        }
    };
    finti.dialoghi.risposte.enqueue("corr"); // the final input of the review
    invio->click();

    QVERIFY(disabilitato);
    QVERIFY(ridimensionabile);
    QCOMPARE(finti.terminazione.volte, 1);
    QCOMPARE(server.connessioni.size(), size_t(2));
    Testo arrivato = server.connessioni[1].ricevuto;
    cripto_testo(arrivato, 173);
    QCOMPARE(arrivato, atteso);

    // Acknowledged once, on top of the score dialog, before the review ended.
    QVERIFY(attendi_che([&] { return seconda_parte && server.connessioni[1].chiusa; }));
    QCoreApplication::processEvents();
    const auto& visti = finti.dialoghi.visti;
    QCOMPARE(conta(visti, ricevuta), 1);
    const int i_ricevuta = indice(visti, ricevuta);
    QCOMPARE(visti[i_ricevuta].titolo, titolo);
    QVERIFY(indice(visti, "Chiudi tutte le finestre") < i_ricevuta);
    QVERIFY(indice(visti, "Punteggio conseguito") < i_ricevuta);
    QVERIFY(i_ricevuta < indice(visti, "Programma terminato"));
    QCOMPARE(conta(visti, errore_invio), 0);
    // Acknowledged: the rescue copy written before sending is gone, and nothing else is left.
    QVERIFY(QDir(QStringLiteral("esiti-da-consegnare")).exists());
    QCOMPARE(file_esiti_locali(), QStringList());
}

void TestInvio::invio_fallito_data()
{
    QTest::addColumn<int>("modo");
    QTest::addColumn<bool>("errore");

    // The other ways a delivery fails are the delivery's own concern (consegna): the window
    // takes each failure alike.
    QTest::newRow("server spento: connessione rifiutata") << 0 << true;
    QTest::newRow("riceve e tace") << 3 << false;
}

void TestInvio::invio_fallito()
{
    QFETCH(int, modo);
    QFETCH(bool, errore);

    QuestionarioProva q;
    q.domande = 1;
    const Testo questionario = testo_questionario(q);
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    controllo<QLineEdit>(finestra, "TxtNomealunno")->setText(QStringLiteral("Rossi / Mario"));
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == lunghezza_codice) invia_subito(s, xor_a_scalare(questionario, 173));
    };
    FineFinestra fine(finti.orologio, 7000, [&] {
        return byte_scaricati(finestra) >= questionario.size();
    });
    QVERIFY(carica_da(finestra, server.indirizzo()));
    rispondi_a_tutte(
        finestra, finti.dialoghi, [](int) { return 1; }, "corr");
    auto* invio = controllo<QPushButton>(finestra, "Cmdinvio");
    QVERIFY(invio->isEnabled());
    if (modo == 0) server.smetti();
    // The test is over: the message is known before it leaves. Written out: the delivery
    // password in its field of 12, name and shown address, 1 right of 1, no wrong answer.
    const Testo messaggio("cons        \r\nRossi / Mario.192.0.2.2\r\n 1   1\r\n\r\n");

    Testo testo_allora;
    finti.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo == errore_invio) testo_allora = testo_di(finestra, "Txttesto");
        if (d.testo.startsWith("Punteggio conseguito")) {
            if (errore)
                attendi_che([&] { return conta(finti.dialoghi.visti, errore_invio) > 0; });
            else
                attendi_che([&] {
                    return server.connessioni.size() == 2 &&
                           server.connessioni[1].ricevuto.size() == messaggio.size();
                });
        }
    };
    finti.dialoghi.risposte.enqueue("corr");
    invio->click();

    // The review went on and the program ended as usual.
    QCOMPARE(finti.terminazione.volte, 1);
    QCOMPARE(indice(finti.dialoghi.visti, "Programma terminato") >= 0, true);
    QCOMPARE(conta(finti.dialoghi.visti, ricevuta), 0);
    QCOMPARE(conta(finti.dialoghi.visti, errore_invio), errore ? 1 : 0);
    // Not acknowledged: exactly one rescue file, holding the exact scrambled message, named by
    // date, time and student.
    const QStringList rimasti = file_esiti_locali();
    QCOMPARE(rimasti.size(), 1);
    QCOMPARE(rimasti[0], QStringLiteral("20260302-090000_Rossi_Mario.esito"));
    QFile salvato(QStringLiteral("esiti-da-consegnare/") + rimasti[0]);
    QVERIFY(salvato.open(QIODevice::ReadOnly));
    Testo cifrato = messaggio;
    cripto_testo(cifrato, 173);
    QCOMPARE(salvato.readAll(), cifrato);
    const int i_conservato = indice(finti.dialoghi.visti, "Il risultato non \xE8 andato perso");
    if (errore) {
        // Right after the error dialog the student is told where the result is kept.
        const int i_errore = indice(finti.dialoghi.visti, errore_invio);
        QCOMPARE(i_conservato, i_errore + 1);
        QVERIFY(finti.dialoghi.visti[i_conservato].testo.contains(
            a_cp1252(QDir::toNativeSeparators(QDir::current().absoluteFilePath(
                QStringLiteral("esiti-da-consegnare/") + rimasti[0])))));
        QCOMPARE(finti.dialoghi.visti[i_conservato].titolo, titolo);
    } else {
        QCOMPARE(i_conservato, -1);
    }
    if (errore) {
        QCOMPARE(testo_allora, errore_invio);
        QCOMPARE(finti.dialoghi.visti[indice(finti.dialoghi.visti, errore_invio)].titolo, titolo);
        QVERIFY(!invio->isEnabled());
    } else {
        Testo arrivato = server.connessioni[1].ricevuto;
        cripto_testo(arrivato, 173);
        QCOMPARE(arrivato, messaggio);
    }
}

// The server is down when the student sends and comes back while the review is on screen: the
// result arrives by itself, the window says so without a dialog, and the rescue copy goes.
void TestInvio::invio_riuscito_dopo()
{
    QuestionarioProva q;
    q.domande = 1;
    const Testo questionario = testo_questionario(q);
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    controllo<Consegna>(finestra, "winProva")->imposta_riprova(100, 50);
    // What the answers below make, written out: 1 right of 1, no wrong answer.
    const Testo messaggio("cons        \r\nROSSI MARIO.192.0.2.2\r\n 1   1\r\n\r\n");
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == 10) invia_subito(s, xor_a_scalare(questionario, 173));
        if (k > 0 && tutto.size() == messaggio.size()) invia_subito(s, xor_a_scalare("OK", 173));
    };
    FineFinestra fine(finti.orologio, 7000,
                      [&] { return byte_scaricati(finestra) >= questionario.size(); });
    QVERIFY(carica_da(finestra, server.indirizzo()));
    rispondi_a_tutte(
        finestra, finti.dialoghi, [](int) { return 1; }, "corr");
    const quint16 porta = server.porta();
    server.smetti();

    bool arrivato_durante = false;
    finti.dialoghi.durante = [&](const DialogoVisto& d) {
        if (!d.testo.startsWith("Punteggio conseguito") || arrivato_durante) return;
        attendi_che([&] { return conta(finti.dialoghi.visti, errore_invio) > 0; });
        QVERIFY(server.ascolta(porta));
        arrivato_durante = attendi_che([&] { return testo_di(finestra, "Txttesto") == ricevuta; });
    };
    finti.dialoghi.risposte.enqueue("corr");
    controllo<QPushButton>(finestra, "Cmdinvio")->click();

    QVERIFY(arrivato_durante);
    QCOMPARE(conta(finti.dialoghi.visti, errore_invio), 1);
    QCOMPARE(conta(finti.dialoghi.visti, ricevuta), 0);
    QCOMPARE(file_esiti_locali(), QStringList());
    // The failed try reached no server; the one that came back got the result once.
    QCOMPARE(server.connessioni.size(), size_t(2));
    Testo arrivato = server.connessioni[1].ricevuto;
    cripto_testo(arrivato, 173);
    QCOMPARE(arrivato, messaggio);
}

void TestInvio::copia_non_salvata_data()
{
    QTest::addColumn<bool>("consegnato");
    QTest::newRow("il server non c'è") << false;
    QTest::newRow("il server conferma") << true;
}

// The rescue folder cannot be made (a file has its name): as the result leaves, the student is
// told to call the teacher, and the status says so until the server has the result.
void TestInvio::copia_non_salvata()
{
    QFETCH(bool, consegnato);
    {
        QFile intralcio(QStringLiteral("esiti-da-consegnare"));
        QVERIFY(intralcio.open(QIODevice::WriteOnly));
    }
    const auto togli = qScopeGuard([] { QFile::remove(QStringLiteral("esiti-da-consegnare")); });

    QuestionarioProva q;
    q.domande = 1;
    const Testo questionario = testo_questionario(q);
    ServiziProva finti;
    finti.dialoghi.risposte.append(QList<Testo>{"via"});
    quizz finestra(finti.servizi(), Impostazioni{});
    controllo<QLineEdit>(finestra, "TxtNomealunno")->setText(QStringLiteral("Rossi Mario"));
    Testo messaggio;
    ServerProva server;
    QVERIFY(server.ascolta());
    server.su_dati = [&](int k, QTcpSocket* s, const Testo& tutto) {
        if (k == 0 && tutto.size() == lunghezza_codice)
            invia_subito(s, xor_a_scalare(questionario, 173));
        if (k > 0 && !messaggio.isEmpty() && tutto.size() == messaggio.size())
            invia_subito(s, xor_a_scalare("OK", 173));
    };
    RicevitoreStati stati;
    stati.chiave_ordini = chiave_ordini(q.consegna);
    QVERIFY(stati.ascolta(server.porta()));
    const auto ultimo = [&] { return stati.stati.value(stati.stati.size() - 1); };
    FineFinestra fine(finti.orologio, 7000,
                      [&] { return byte_scaricati(finestra) >= questionario.size(); });
    QVERIFY(carica_da(finestra, server.indirizzo()));
    rispondi_a_tutte(
        finestra, finti.dialoghi, [](int) { return 1; }, "corr");
    QVERIFY(attendi_che([&] { return !stati.stati.isEmpty(); }));
    QVERIFY(!ultimo().copia_non_salvata);
    if (!consegnato) server.smetti();
    messaggio = esiti_di(finestra);

    const Testo avviso =
        "Non \xE8 stato possibile conservare il risultato nella cartella\r\n" +
        a_cp1252(QDir::toNativeSeparators(
            QDir::current().absoluteFilePath(QStringLiteral("esiti-da-consegnare")))) +
        "\r\nSe la consegna non riesce, il risultato va perso: chiama l'insegnante prima di "
        "chiudere il programma.";
    bool nello_stato = false;
    finti.dialoghi.durante = [&](const DialogoVisto& d) {
        if (d.testo == avviso)
            nello_stato = attendi_che([&] {
                return std::any_of(stati.stati.begin(), stati.stati.end(),
                                   [](const MessaggioStato& m) { return m.copia_non_salvata; });
            });
        if (d.testo.startsWith("Punteggio conseguito"))
            attendi_che([&] {
                return conta(finti.dialoghi.visti, consegnato ? ricevuta : errore_invio) > 0;
            });
    };
    finti.dialoghi.risposte.enqueue("corr");
    const int prima = int(finti.dialoghi.visti.size());
    controllo<QPushButton>(finestra, "Cmdinvio")->click();

    // Told first, before the review, while the status already said it.
    const auto& visti = finti.dialoghi.visti;
    const int i_avviso = indice(visti, avviso);
    QCOMPARE(i_avviso, prima);
    QCOMPARE(visti[i_avviso].titolo, titolo);
    QVERIFY(visti[i_avviso].testo.contains("chiama l'insegnante"));
    QVERIFY(i_avviso < indice(visti, "Chiudi tutte le finestre"));
    QVERIFY(nello_stato);
    QCOMPARE(finti.terminazione.volte, 1);
    if (consegnato) {
        // The server has it: no copy is missing any more.
        QCOMPARE(conta(visti, ricevuta), 1);
        QVERIFY(attendi_che([&] { return ultimo().stato == StatoProva::Consegnato; }));
        QVERIFY(!ultimo().copia_non_salvata);
    } else {
        // Failed too: the error, then again that nothing is kept here.
        const int i_errore = indice(visti, errore_invio);
        QVERIFY(i_errore > i_avviso);
        QCOMPARE(indice(visti,
                        "Non \xE8 stato possibile conservare il risultato su questo computer: "
                        "chiama l'insegnante prima di chiudere il programma."),
                 i_errore + 1);
        QVERIFY(attendi_che([&] { return ultimo().stato == StatoProva::ConsegnaFallita; }));
        QVERIFY(ultimo().copia_non_salvata);
    }
    QVERIFY(QFileInfo(QStringLiteral("esiti-da-consegnare")).isFile());
}

QTEST_MAIN(TestInvio)
#include "test_invio.moc"
