// The teacher's server against clients that misbehave: silent, trickling, flooding, a thousand
// at once, gone before the acknowledgement. Whatever they do, the server keeps serving, keeps
// its connections and memory bounded, and stores each result exactly once or refuses it.

#include "banco_server.h"
#include "core/esiti.h"
#include "core/numeri.h"
#include "scramble/cripto.h"
#include "server/esiti/archivio_esiti.h"
#include "server/servizio/server_quadrivo.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace prova;

namespace {

const Testo codice = "qv7k2m9x4p";
const Testo campo_consegna = "consegna    ";

QByteArray questionario()
{
    QByteArray t = "inizio\nconsegna\ncorreggi\n100\nlibera\n0\n";
    for (int d = 1; d <= 3; ++d)
        t += "Domanda " + QByteArray::number(d) + "\nQuanto fa " + QByteArray::number(d) +
             "+1?\n\n\n\n\n\nuno\ndue\ntre\nquattro\n\n2\n";
    return t;
}

// Resident memory of this process in kB, from /proc; 0 where there is none.
qint64 memoria_residente_kb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& riga : f.readAll().split('\n'))
        if (riga.startsWith("VmRSS:"))
            return riga.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

class TestGuastiServer : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void cliente_che_gocciola_un_byte_alla_volta();
    void mille_connessioni_aperte_e_lasciate();
    void cliente_che_se_ne_va_prima_della_conferma_data();
    void cliente_che_se_ne_va_prima_della_conferma();
    void esiti_interrotti_a_meta();

  private:
    quint16 avvia(int attesa_ms);
    // A normal client still gets the whole questionnaire.
    void servito_normalmente(quint16 porta);
    QList<EsitoRegistrato>
    registrati(const std::source_location& dove = std::source_location::current());
    Testo esiti_validi() const;

    std::unique_ptr<QTemporaryDir> dir_;
    ConfigurazioneServer config_;
    std::unique_ptr<ServerQuadrivo> server_;
};

void TestGuastiServer::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    config_ = {};
    config_.questionario = prepara_questionario(questionario(), codice);
    QVERIFY(!config_.questionario.ha_errori());
    config_.nome_questionario = QStringLiteral("guasti.txt");
    config_.percorso_esiti = dir_->filePath(QStringLiteral("esiti.sqlite"));
    config_.sincronia = Sincronia::Normale;
    config_.registro = [](const QString&) {};
}

void TestGuastiServer::cleanup()
{
    server_.reset();
}

quint16 TestGuastiServer::avvia(int attesa_ms)
{
    config_.regole.attesa_ms = attesa_ms;
    config_.regole.quiete_ms = 300;
    server_ = std::make_unique<ServerQuadrivo>(config_);
    return ascolta_su_loopback(*server_);
}

void TestGuastiServer::servito_normalmente(quint16 porta)
{
    Cliente c(porta);
    QVERIFY(c.connesso());
    c.invia(cifra(codice));
    QVERIFY(c.attendi_chiusura());
    QCOMPARE(c.ricevuto, cifra(config_.questionario.testo));
}

QList<EsitoRegistrato> TestGuastiServer::registrati(const std::source_location& dove)
{
    return esiti_registrati(config_.percorso_esiti, dove);
}

Testo TestGuastiServer::esiti_validi() const
{
    EsitoStudente e;
    e.nome = "ALUNNO UNO";
    e.ip_messaggio = "192.0.2.7";
    e.esatte = 2;
    e.totale = 3;
    e.errate = {{3, 4}};
    return componi_esiti(campo_consegna, e);
}

// Must hold: a client that sends a byte at a time, each on its own, is cut off when its time is
// up however busy it looks, nothing of it is stored as a result, and others are served meanwhile.
void TestGuastiServer::cliente_che_gocciola_un_byte_alla_volta()
{
    const quint16 porta = avvia(1500);
    QVERIFY(porta != 0);
    const Testo messaggio = cifra(esiti_validi());
    Cliente lento(porta);
    QVERIFY(lento.connesso());
    QTimer goccia;
    qsizetype inviati = 0;
    connect(&goccia, &QTimer::timeout, this, [&] {
        if (lento.chiuso || inviati >= messaggio.size()) {
            goccia.stop();
            return;
        }
        lento.invia(messaggio.mid(inviati++, 1));
    });
    goccia.start(100); // the whole message would need several seconds
    servito_normalmente(porta);
    QVERIFY(lento.attendi_chiusura(10000));
    goccia.stop();
    QVERIFY(inviati < messaggio.size());
    QVERIFY(lento.ricevuto.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(server_->connessioni_aperte(), 0, 10000);
    QVERIFY(registrati().isEmpty());
}

// Must hold: a thousand connections opened at once and dropped leave no connection behind, the
// server's memory does not grow with them, and a normal client is served afterwards.
void TestGuastiServer::mille_connessioni_aperte_e_lasciate()
{
    const quint16 porta = avvia(3000);
    QVERIFY(porta != 0);
    servito_normalmente(porta); // the first service allocates what any service needs
    const qint64 prima_kb = memoria_residente_kb();
    qint64 dopo_giro_kb[2] = {0, 0};

    for (int giro = 0; giro < 2; ++giro) {
        std::vector<std::unique_ptr<QTcpSocket>> folla;
        folla.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            folla.push_back(std::make_unique<QTcpSocket>());
            folla.back()->connectToHost(QHostAddress::LocalHost, porta);
        }
        const auto connessi = [&] {
            return std::count_if(folla.begin(), folla.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::ConnectedState;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(connessi() == 1000, 20000);
        // Half of them with a reset, half with a plain close; some after a byte or two.
        for (int i = 0; i < 1000; ++i) {
            if (i % 3 == 0) folla[i]->write(cifra(codice).left(i % 7));
            if (i % 2)
                folla[i]->abort();
            else
                folla[i]->disconnectFromHost();
        }
        folla.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server_->connessioni_aperte(), 0, 20000);
        dopo_giro_kb[giro] = memoria_residente_kb();
    }
    servito_normalmente(porta);
    QTRY_COMPARE_WITH_TIMEOUT(server_->connessioni_aperte(), 0, 10000);

    qInfo("memoria residente: %lld kB prima, %lld kB dopo 1000 connessioni, %lld kB dopo 2000",
          prima_kb, dopo_giro_kb[0], dopo_giro_kb[1]);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine holds freed memory on purpose. Without it, the second thousand
    // reuses what the first one freed: nothing grows with the number of connections.
    if (prima_kb > 0) {
        QVERIFY2(dopo_giro_kb[1] - dopo_giro_kb[0] < 8 * 1024, "grows with every connection");
        QVERIFY2(dopo_giro_kb[1] - prima_kb < 32 * 1024, "far more memory after the crowd");
    }
#endif
}

void TestGuastiServer::cliente_che_se_ne_va_prima_della_conferma_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("chiude") << false;
    QTest::newRow("resetta") << true;
}

// Must hold: a whole, valid result whose sender leaves before the acknowledgement was accepted
// and committed before the acknowledgement would have gone: it is stored, once. A sender that
// resets may lose its last bytes in the network, so there it is stored once or not at all, and
// never twice.
void TestGuastiServer::cliente_che_se_ne_va_prima_della_conferma()
{
    QFETCH(bool, reset);
    const quint16 porta = avvia(3000);
    QVERIFY(porta != 0);
    QSignalSpy chiuse(server_.get(), &ServerQuadrivo::connessione_chiusa);
    {
        Cliente c(porta);
        QVERIFY(c.connesso());
        c.invia(cifra(esiti_validi()));
        if (reset)
            c.socket.abort();
        else
            c.socket.disconnectFromHost();
    }
    QTRY_COMPARE_WITH_TIMEOUT(chiuse.size(), 1, 10000);
    QTest::qWait(200); // a commit due in this turn of the event loop has happened by now
    const QList<EsitoRegistrato> esiti = registrati();
    if (reset) {
        QVERIFY(esiti.size() <= 1);
    } else {
        QCOMPARE(esiti.size(), 1);
        QCOMPARE(esiti[0].nome, QStringLiteral("ALUNNO UNO"));
        QCOMPARE(esiti[0].esatte, 2);
        QCOMPARE(esiti[0].errate, (QList<RispostaErrata>{{3, 4}}));
    }
    QCOMPARE(server_->connessioni_aperte(), 0);
    servito_normalmente(porta);
}

// Must hold: a results message cut in the middle of a line by the sender is refused, never
// stored as a result, and leaves no connection open.
void TestGuastiServer::esiti_interrotti_a_meta()
{
    const quint16 porta = avvia(3000);
    QVERIFY(porta != 0);
    QSignalSpy scartati(server_.get(), &ServerQuadrivo::messaggio_scartato);
    const Testo intero = cifra(esiti_validi());
    Cliente c(porta);
    QVERIFY(c.connesso());
    c.invia(intero.left(intero.size() - 5));
    c.socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(scartati.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server_->connessioni_aperte(), 0, 10000);
    QTest::qWait(100);
    QVERIFY(registrati().isEmpty());
    QVERIFY(c.ricevuto.isEmpty());
}

QTEST_MAIN(TestGuastiServer)
#include "test_guasti_server.moc"
