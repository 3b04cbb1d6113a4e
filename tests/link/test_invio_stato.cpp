// The status sender against servers of every kind on 127.0.0.1: one that orders the end, one
// that confirms, one that never answers, one that answers something else, none at all, and one
// that listens only for connections. It never blocks, and only the newest of the statuses that
// pile up while one is on its way goes next.

#include "banco.h"

#include "core/impostazioni.h"
#include "link/stato.h"
#include "scramble/cripto.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

class TestInvioStato : public QObject
{
    Q_OBJECT

  private slots:
    void server_diversi_data();
    void server_diversi();
    void solo_il_piu_recente();
    void server_senza_stati();
    void server_di_prima_degli_ordini();
};

namespace {

const int chiave = Impostazioni{}.chiave_iniziale_testo;

Testo cifrato(Testo t)
{
    cripto_testo(t, chiave);
    return t;
}

enum class Comportamento { Fine, Ok, Tace, RispondeAltro, Nessuno };

MessaggioStato stato(int domanda)
{
    MessaggioStato s;
    s.nome = "Rossi Mario";
    s.ip = "192.0.2.7";
    s.domanda = domanda;
    s.domande = 10;
    return s;
}

// A port on 127.0.0.1 where no datagram is read.
quint16 porta_udp_chiusa()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

} // namespace

void TestInvioStato::server_diversi_data()
{
    QTest::addColumn<int>("comportamento");
    QTest::addColumn<bool>("fine");
    QTest::newRow("ordina la fine") << int(Comportamento::Fine) << true;
    QTest::newRow("conferma") << int(Comportamento::Ok) << false;
    QTest::newRow("non risponde mai") << int(Comportamento::Tace) << false;
    QTest::newRow("risponde altro") << int(Comportamento::RispondeAltro) << false;
    QTest::newRow("nessun server") << int(Comportamento::Nessuno) << false;
}

void TestInvioStato::server_diversi()
{
    QFETCH(int, comportamento);
    QFETCH(bool, fine);
    const auto c = Comportamento(comportamento);
    QUdpSocket server;
    QVERIFY(server.bind(QHostAddress::LocalHost, 0));
    Testo ricevuto;
    connect(&server, &QUdpSocket::readyRead, this, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            ricevuto = d.data();
            const auto rispondi = [&](const Testo& t) { server.writeDatagram(d.makeReply(t)); };
            switch (c) {
            case Comportamento::Fine:
                rispondi(cifrato(componi_risposta_stato(RispostaStato::Fine)));
                break;
            case Comportamento::Ok:
                rispondi(cifrato(componi_risposta_stato(RispostaStato::Ok)));
                break;
            case Comportamento::RispondeAltro:
                rispondi(cifrato("KILL\n\n\n\n\n0\n"));
                break;
            default:
                break;
            }
        }
    });
    const quint16 porta = c == Comportamento::Nessuno ? porta_udp_chiusa() : server.localPort();

    InvioStato invio(chiave);
    invio.imposta_attesa(500);
    QSignalSpy finita(&invio, &InvioStato::fine_ordinata);
    QSignalSpy concluso(&invio, &InvioStato::concluso);
    invio.invia(QStringLiteral("127.0.0.1"), porta, stato(3));
    // Never waits for the network: nothing is answered or given up inside the call.
    QVERIFY(invio.in_corso());
    QCOMPARE(concluso.size(), 0);
    QVERIFY(concluso.wait(5000));
    QCOMPARE(finita.size(), fine ? 1 : 0);
    QVERIFY(!invio.in_corso());
    if (c != Comportamento::Nessuno) QCOMPARE(ricevuto, cifrato(componi_stato(stato(3))));
}

void TestInvioStato::solo_il_piu_recente()
{
    QUdpSocket server;
    QVERIFY(server.bind(QHostAddress::LocalHost, 0));
    QList<Testo> arrivati;
    connect(&server, &QUdpSocket::readyRead, this, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            arrivati.append(d.data());
            if (analizza_stato(cifrato(arrivati.last()), true).esito ==
                AnalisiStato::Esito::Completo)
                server.writeDatagram(
                    d.makeReply(cifrato(componi_risposta_stato(RispostaStato::Ok))));
        }
    });
    InvioStato invio(chiave);
    QSignalSpy concluso(&invio, &InvioStato::concluso);
    for (int d = 1; d <= 5; ++d)
        invio.invia(QStringLiteral("127.0.0.1"), server.localPort(), stato(d));
    QTRY_COMPARE(concluso.size(), 2);
    QTest::qWait(200);
    QCOMPARE(arrivati.size(), 2);
    QCOMPARE(analizza_stato(cifrato(arrivati[0]), true).stato.domanda, 1);
    QCOMPARE(analizza_stato(cifrato(arrivati[1]), true).stato.domanda, 5);
}

void TestInvioStato::server_senza_stati()
{
    // A server that only takes connections on the port, as an older one does: the statuses
    // never reach it, so it keeps nothing of them, and the sender goes on without waiting.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, porta_udp_chiusa()) ||
            server.listen(QHostAddress::LocalHost));
    int connessioni = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        ++connessioni;
        server.nextPendingConnection()->deleteLater();
    });
    InvioStato invio(chiave);
    invio.imposta_attesa(500);
    QSignalSpy concluso(&invio, &InvioStato::concluso);
    for (int d = 1; d <= 3; ++d) {
        invio.invia(QStringLiteral("127.0.0.1"), server.serverPort(), stato(d));
        QVERIFY(concluso.wait(5000));
    }
    QCOMPARE(connessioni, 0);
}

// A server from before orders refuses a status with lines it does not know and answers only the
// plain one: the sender, holding the orders' key, tries the plain status after one goes
// unanswered, and from then on sends plain ones and takes that server's plain end. A server that
// answered one signed reply is never given a plain status, so its plain end means nothing.
void TestInvioStato::server_di_prima_degli_ordini()
{
    QUdpSocket server;
    QVERIFY(server.bind(QHostAddress::LocalHost, 0));
    QList<MessaggioStato> arrivati;
    bool firma = false; // a server that knows orders
    const QByteArray chiave_o = chiave_ordini("cons");
    connect(&server, &QUdpSocket::readyRead, this, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            const AnalisiStato a = analizza_stato(cifrato(d.data()), true);
            if (a.esito != AnalisiStato::Esito::Completo) continue;
            arrivati.append(a.stato);
            if (firma) {
                server.writeDatagram(
                    d.makeReply(cifrato(componi_risposta_stato(RispostaStato::Fine))));
                if (!a.stato.nonce.isEmpty())
                    server.writeDatagram(d.makeReply(
                        cifrato(componi_ordine({RispostaStato::Ok, 0}, a.stato, chiave_o))));
            } else if (a.stato.nonce.isEmpty()) {
                server.writeDatagram(
                    d.makeReply(cifrato(componi_risposta_stato(RispostaStato::Fine))));
            }
        }
    });
    for (const bool nuovo : {false, true}) {
        firma = nuovo;
        arrivati.clear();
        InvioStato invio(chiave);
        invio.imposta_attesa(300);
        invio.imposta_chiave_ordini(chiave_o);
        QSignalSpy fine(&invio, &InvioStato::fine_ordinata);
        QSignalSpy concluso(&invio, &InvioStato::concluso);
        for (int d = 1; d <= 3; ++d) {
            invio.invia(QStringLiteral("127.0.0.1"), server.localPort(), stato(d));
            QVERIFY(concluso.wait(5000));
        }
        QCOMPARE(arrivati.size(), 3);
        if (nuovo) {
            for (const MessaggioStato& m : std::as_const(arrivati))
                QVERIFY(!m.nonce.isEmpty());
            QCOMPARE(fine.size(), 0);
        } else {
            QVERIFY(!arrivati[0].nonce.isEmpty());
            QVERIFY(arrivati[1].nonce.isEmpty());
            QVERIFY(arrivati[2].nonce.isEmpty());
            QCOMPARE(fine.size(), 2);
        }
    }
}

QTEST_MAIN(TestInvioStato)
#include "test_invio_stato.moc"
