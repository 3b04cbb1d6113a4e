// The status sender against servers of every kind on 127.0.0.1: one that orders the end, one
// that does not know statuses, one that never answers, none at all. It never blocks, and only
// the newest of the statuses that pile up while one is on its way goes next.

#include "banco.h"

#include "core/impostazioni.h"
#include "link/stato.h"
#include "scramble/cripto.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class TestInvioStato : public QObject
{
    Q_OBJECT

  private slots:
    void server_diversi_data();
    void server_diversi();
    void solo_il_piu_recente();
    void server_che_non_conosce_gli_stati();
};

namespace {

const int chiave = Impostazioni{}.chiave_iniziale_testo;

Testo cifrato(Testo t)
{
    cripto_testo(t, chiave);
    return t;
}

enum class Comportamento { Fine, Ok, ChiudeSenzaRisposta, Tace, RispondeAltro, Nessuno };

MessaggioStato stato(int domanda)
{
    MessaggioStato s;
    s.nome = "Rossi Mario";
    s.ip = "192.0.2.7";
    s.domanda = domanda;
    s.domande = 10;
    return s;
}

} // namespace

void TestInvioStato::server_diversi_data()
{
    QTest::addColumn<int>("comportamento");
    QTest::addColumn<bool>("fine");
    QTest::newRow("ordina la fine") << int(Comportamento::Fine) << true;
    QTest::newRow("conferma") << int(Comportamento::Ok) << false;
    QTest::newRow("non conosce gli stati e chiude")
        << int(Comportamento::ChiudeSenzaRisposta) << false;
    QTest::newRow("non risponde mai") << int(Comportamento::Tace) << false;
    // An old server that took the status for a wrong access code answers KILL.
    QTest::newRow("risponde altro") << int(Comportamento::RispondeAltro) << false;
    QTest::newRow("nessun server") << int(Comportamento::Nessuno) << false;
}

void TestInvioStato::server_diversi()
{
    QFETCH(int, comportamento);
    QFETCH(bool, fine);
    const auto c = Comportamento(comportamento);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Testo ricevuto;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [&, s] {
            ricevuto += s->readAll();
            if (!ricevuto.endsWith(cifrato(componi_stato(stato(3))).right(6))) return;
            switch (c) {
            case Comportamento::Fine:
                s->write(cifrato(componi_risposta_stato(RispostaStato::Fine)));
                s->disconnectFromHost();
                break;
            case Comportamento::Ok:
                s->write(cifrato(componi_risposta_stato(RispostaStato::Ok)));
                s->disconnectFromHost();
                break;
            case Comportamento::ChiudeSenzaRisposta:
                s->disconnectFromHost();
                break;
            case Comportamento::RispondeAltro:
                s->write(cifrato("KILL\n\n\n\n\n0\n"));
                s->disconnectFromHost();
                break;
            default:
                break;
            }
        });
    });
    const quint16 porta = c == Comportamento::Nessuno ? porta_chiusa() : server.serverPort();

    InvioStato invio(chiave);
    invio.imposta_attesa(500);
    QSignalSpy finita(&invio, &InvioStato::fine_ordinata);
    QSignalSpy concluso(&invio, &InvioStato::concluso);
    QElapsedTimer t;
    t.start();
    invio.invia(QStringLiteral("127.0.0.1"), porta, stato(3));
    QVERIFY(t.elapsed() < 50); // never waits for the network
    QVERIFY(concluso.wait(5000));
    QCOMPARE(finita.size(), fine ? 1 : 0);
    QVERIFY(!invio.in_corso());
    if (c != Comportamento::Nessuno) QCOMPARE(ricevuto, cifrato(componi_stato(stato(3))));
}

void TestInvioStato::solo_il_piu_recente()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<Testo> arrivati;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        const qsizetype k = arrivati.size();
        arrivati.append(Testo());
        connect(s, &QTcpSocket::readyRead, s, [&, s, k] {
            arrivati[k] += s->readAll();
            if (analizza_stato(cifrato(arrivati[k]), false).esito ==
                AnalisiStato::Esito::Completo) {
                s->write(cifrato(componi_risposta_stato(RispostaStato::Ok)));
                s->disconnectFromHost();
            }
        });
    });
    InvioStato invio(chiave);
    QSignalSpy concluso(&invio, &InvioStato::concluso);
    for (int d = 1; d <= 5; ++d)
        invio.invia(QStringLiteral("127.0.0.1"), server.serverPort(), stato(d));
    QTRY_COMPARE(concluso.size(), 2);
    QTest::qWait(200);
    QCOMPARE(arrivati.size(), 2);
    QCOMPARE(analizza_stato(cifrato(arrivati[0]), true).stato.domanda, 1);
    QCOMPARE(analizza_stato(cifrato(arrivati[1]), true).stato.domanda, 5);
}

void TestInvioStato::server_che_non_conosce_gli_stati()
{
    // It reads what comes and closes, as an older server does with what it refuses.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connessioni = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        ++connessioni;
        connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->disconnectFromHost();
        });
    });
    InvioStato invio(chiave);
    invio.imposta_pausa(1500);
    QSignalSpy concluso(&invio, &InvioStato::concluso);
    const auto manda = [&](int d) {
        const qsizetype prima = concluso.size();
        invio.invia(QStringLiteral("127.0.0.1"), server.serverPort(), stato(d));
        return invio.in_corso() ? concluso.wait(5000) && concluso.size() == prima + 1 : false;
    };
    for (int d = 1; d <= 3; ++d)
        QVERIFY(manda(d));
    // Three unanswered: the next ones wait for the pause.
    QVERIFY(!manda(4));
    QVERIFY(!manda(5));
    QCOMPARE(connessioni, 3);
    QTest::qWait(1600);
    QVERIFY(manda(6));
    QCOMPARE(connessioni, 4);
}

QTEST_MAIN(TestInvioStato)
#include "test_invio_stato.moc"
