#include "banco_server.h"
#include "cromo.h"
#include "questionario_prova.h"
#include "server/esiti.h"
#include "server/pannello.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The teacher's live page: the real server with --panel on the loopback, the page read in
// Debian's headless Chromium while results arrive, and the bounds of the HTTP side.
class TestPannello : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void nessun_segreto_nelle_risposte();
    void la_pagina_si_aggiorna_nel_browser();
    void token_data();
    void token();
    void richieste_limitate();

  private:
    bool consegna(const QByteArray& nome, int esatte, const QList<RispostaErrata>& errate);
    bool scarica();

    QTemporaryDir cartella_;
    QProcess server_;
    QByteArray log_;
    quint16 porta_ = 0;
    quint16 porta_pagina_ = 0;
};

namespace {

// Passwords no page may ever show.
const QByteArray pwd_inizio = "AvvioZQ7";
const QByteArray pwd_consegna = "ConsXK42";
const QByteArray pwd_correzione = "CorrWJ93";
const QByteArray codice_client = "qv7k2m9x4p";

struct Risposta
{
    int stato = 0;
    QByteArray intestazioni;
    QByteArray corpo;
    bool chiusa = false;
};

// One raw HTTP exchange on the loopback; `richiesta` is sent as it is.
Risposta http(quint16 porta, const QByteArray& richiesta, int attesa_ms = 10000)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    Risposta r;
    if (!s.waitForConnected(5000)) return r;
    s.write(richiesta);
    QByteArray dati;
    (void)QTest::qWaitFor(
        [&] {
            dati += s.readAll();
            if (s.state() != QAbstractSocket::ConnectedState) return true;
            const qsizetype fine = dati.indexOf("\r\n\r\n");
            if (fine < 0) return false;
            const QRegularExpression lunghezza(QStringLiteral("(?i)content-length: *(\\d+)"));
            const auto m = lunghezza.match(QString::fromLatin1(dati.left(fine)));
            return m.hasMatch() && dati.size() >= fine + 4 + m.captured(1).toLongLong();
        },
        attesa_ms);
    dati += s.readAll();
    r.chiusa = s.state() != QAbstractSocket::ConnectedState;
    const qsizetype fine = dati.indexOf("\r\n\r\n");
    if (dati.startsWith("HTTP/1.1 ")) r.stato = dati.mid(9, 3).toInt();
    r.intestazioni = dati.left(fine);
    r.corpo = fine < 0 ? QByteArray() : dati.mid(fine + 4);
    return r;
}

QByteArray get(const QByteArray& percorso, const QByteArray& altro = {})
{
    return "GET " + percorso + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + altro +
           "Connection: close\r\n\r\n";
}

} // namespace

void TestPannello::initTestCase()
{
    QVERIFY(cartella_.isValid());
    const QByteArray testata =
        pwd_inizio + '\n' + pwd_consegna + '\n' + pwd_correzione + "\n100\nVerifica di prova\n0\n";
    QFile q(cartella_.filePath(QStringLiteral("verifica.txt")));
    QVERIFY(q.open(QIODevice::WriteOnly));
    q.write(testata + prova::domanda("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, "1") +
            prova::domanda("Domanda 2", {"La capitale d'Italia", "è Milano?"}, {"Sì", "No"}, "2") +
            prova::domanda("Domanda 3", {"Scegli la terza"}, {"a", "b", "c", "d"}, "3"));
    q.close();
    QFile elenco(cartella_.filePath(QStringLiteral("elenco.txt")));
    QVERIFY(elenco.open(QIODevice::WriteOnly));
    elenco.write("# 3B\nRossi Mario\nBianchi Anna\nVerdi Luca\n");
    elenco.close();

    server_.setWorkingDirectory(cartella_.path());
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&server_, &QProcess::readyReadStandardError, this,
            [this] { log_ += server_.readAllStandardError(); });
    server_.start(
        QStringLiteral(QUADRIVO_SERVER),
        {QStringLiteral("serve"), QStringLiteral("verifica.txt"), QStringLiteral("--port"),
         QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
         QStringLiteral("--results"), QStringLiteral("risultati.sqlite"), QStringLiteral("--sync"),
         QStringLiteral("normal"), QStringLiteral("--class"), QStringLiteral("elenco.txt"),
         QStringLiteral("--mark-step"), QStringLiteral("0.5"), QStringLiteral("--panel"),
         QStringLiteral("127.0.0.1:0")});
    QVERIFY(server_.waitForStarted(10000));
    const QRegularExpression porta(QStringLiteral("in ascolto su \\S+ porta (\\d+)"));
    const QRegularExpression pagina(
        QStringLiteral("pagina del docente: http://127\\.0\\.0\\.1:(\\d+)/\\n"));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return porta.match(QString::fromUtf8(log_)).hasMatch() &&
                            pagina.match(QString::fromUtf8(log_)).hasMatch();
                 },
                 20000),
             log_.constData());
    porta_ = quint16(porta.match(QString::fromUtf8(log_)).captured(1).toUInt());
    porta_pagina_ = quint16(pagina.match(QString::fromUtf8(log_)).captured(1).toUInt());
    QVERIFY(!log_.contains("token")); // the loopback needs none
}

void TestPannello::cleanupTestCase()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000)) server_.kill();
    }
}

bool TestPannello::scarica()
{
    prova::Cliente c(porta_);
    if (!c.connesso()) return false;
    c.invia(prova::cifra(codice_client));
    return c.attendi_chiusura() && !c.ricevuto.isEmpty();
}

bool TestPannello::consegna(const QByteArray& nome, int esatte, const QList<RispostaErrata>& errate)
{
    EsitoStudente e;
    e.nome = nome;
    e.ip_messaggio = "127.0.0.1";
    e.esatte = esatte;
    e.totale = 3;
    e.errate = errate;
    prova::Cliente c(porta_);
    if (!c.connesso()) return false;
    c.invia(prova::cifra(componi_esiti(pwd_consegna.leftJustified(12, ' '), e)));
    return c.attendi_chiusura() && c.in_chiaro() == "OK";
}

void TestPannello::nessun_segreto_nelle_risposte()
{
    // Two downloads, one delivery: one student still has the test open.
    QVERIFY(scarica());
    QVERIFY(scarica());
    QVERIFY(consegna("Rossi Mario", 2, {{3, 1}}));
    for (const QByteArray percorso : {"/", "/pannello.js", "/pannello.css", "/dati",
                                      "/risultati.csv", "/risultati.csv?excel=1"}) {
        const Risposta r = http(porta_pagina_, get(percorso));
        QCOMPARE(r.stato, 200);
        QVERIFY(!r.corpo.isEmpty());
        for (const QByteArray& segreto : {pwd_inizio, pwd_consegna, pwd_correzione, codice_client})
            QVERIFY2(!r.corpo.contains(segreto), percorso.constData());
    }
    const Risposta dati = http(porta_pagina_, get("/dati"));
    QVERIFY(dati.corpo.contains("\"Rossi Mario\""));
    QVERIFY(dati.intestazioni.contains("application/json"));
    const Risposta excel = http(porta_pagina_, get("/risultati.csv?excel=1"));
    QVERIFY(excel.corpo.startsWith("\xEF\xBB\xBFstudente;stato;"));
    QCOMPARE(http(porta_pagina_, get("/../verifica.txt")).stato, 404);
    QCOMPARE(http(porta_pagina_, "POST /dati HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n")
                 .stato,
             405);
}

void TestPannello::la_pagina_si_aggiorna_nel_browser()
{
    if (prova::Cromo::eseguibile().isEmpty())
        QSKIP("chromium non installato: la prova della pagina nel browser NON è stata eseguita "
              "(bash scripts/dipendenze.sh lo installa)");
    if (!http(porta_pagina_, get("/dati")).corpo.contains("Rossi Mario"))
        QVERIFY(consegna("Rossi Mario", 2, {{3, 1}}));

    prova::Cromo cromo;
    QString errore;
    QVERIFY2(cromo.avvia(QStringLiteral("http://127.0.0.1:%1/").arg(porta_pagina_), errore),
             qPrintable(errore));
    const auto riga = [&](const QString& nome) {
        return cromo
            .valuta(QStringLiteral("(() => { const r = [...document.querySelectorAll('#classe "
                                   "tbody tr')].find(t => t.dataset.nome === '%1'); return r ? "
                                   "r.dataset.stato + '|' + r.querySelector('.voto').textContent "
                                   ": ''; })()")
                        .arg(nome))
            .toString();
    };
    const auto barre = [&] {
        return cromo
            .valuta(QStringLiteral("[...document.querySelectorAll('.barra')].map(b => "
                                   "b.dataset.domanda + ':' + b.dataset.errate + ':' + "
                                   "b.style.width).sort().join(' ')"))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Rossi Mario")), QStringLiteral("consegnato|6,5"),
                              20000);
    QCOMPARE(riga(QStringLiteral("Verdi Luca")).section(QLatin1Char('|'), 0, 0),
             QStringLiteral("non consegnato"));
    const QString barre_prima = barre();
    QVERIFY2(barre_prima.contains(QStringLiteral("3:1:")), qPrintable(barre_prima));
    // A mark left in the page: it survives only if the page is never reloaded.
    cromo.valuta(QStringLiteral("window.segnoDellaProva = 42"));
    const int aggiornamenti =
        cromo.valuta(QStringLiteral("Number(document.body.dataset.aggiornamenti)")).toInt();

    QVERIFY(consegna("Bianchi Anna", 1, {{1, 2}, {2, 1}}));
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Bianchi Anna")),
                              QStringLiteral("consegnato|3,5"), 20000);
    QCOMPARE(cromo.valuta(QStringLiteral("window.segnoDellaProva")).toInt(), 42);
    QVERIFY(cromo.valuta(QStringLiteral("Number(document.body.dataset.aggiornamenti)")).toInt() >
            aggiornamenti);
    const QString barre_dopo = barre();
    QVERIFY2(barre_dopo != barre_prima, qPrintable(barre_dopo));
    QVERIFY2(barre_dopo.contains(QStringLiteral("1:1:50%")), qPrintable(barre_dopo));
    QVERIFY2(barre_dopo.contains(QStringLiteral("2:1:50%")), qPrintable(barre_dopo));
    // The histogram is drawn: two bars of one result each.
    QCOMPARE(cromo
                 .valuta(QStringLiteral("[...document.querySelectorAll('#istogramma "
                                        "rect')].filter(r => r.dataset.conteggio === "
                                        "'1').length"))
                 .toInt(),
             2);

    const QByteArray png = cromo.schermata();
    QVERIFY(png.startsWith("\x89PNG"));
    const QString file = QDir::current().filePath(QStringLiteral("pannello-browser.png"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png);
    qInfo("schermata della pagina: %s", qPrintable(file));
}

void TestPannello::token_data()
{
    QTest::addColumn<QByteArray>("richiesta");
    QTest::addColumn<int>("stato");
    QTest::newRow("senza token") << get("/dati") << 403;
    QTest::newRow("senza token, pagina") << get("/") << 403;
    QTest::newRow("token sbagliato") << get("/dati?token=abcdef") << 403;
    QTest::newRow("token quasi giusto") << get("/dati?token=0123456789abcdeF") << 403;
    QTest::newRow("token nell'URL") << get("/dati?token=0123456789abcdef") << 200;
    QTest::newRow("token nell'intestazione")
        << get("/dati", "X-Quadrivo-Token: 0123456789abcdef\r\n") << 200;
    QTest::newRow("csv con token") << get("/risultati.csv?token=0123456789abcdef") << 200;
}

void TestPannello::token()
{
    QFETCH(QByteArray, richiesta);
    QFETCH(int, stato);
    ConfigurazionePannello c;
    c.token = QStringLiteral("0123456789abcdef");
    c.carica = [](DatiRaccolti& d, QString&) {
        EsitoRegistrato e;
        e.nome = QStringLiteral("Rossi Mario");
        e.esatte = 1;
        e.totale = 2;
        e.errate = {{2, 1}};
        e.ricevuto = QDateTime::currentDateTimeUtc();
        d.esiti = {e};
        return true;
    };
    Pannello p(c);
    const quint16 porta = p.ascolta();
    QVERIFY(porta != 0);
    const Risposta r = http(porta, richiesta);
    QCOMPARE(r.stato, stato);
    if (stato == 403) {
        QVERIFY(r.corpo.isEmpty());
    } else {
        QVERIFY(r.corpo.contains("Rossi Mario"));
    }
}

void TestPannello::richieste_limitate()
{
    ConfigurazionePannello c;
    c.attesa_ms = 400;
    c.massimo_byte = 4096;
    c.carica = [](DatiRaccolti&, QString&) { return true; };
    Pannello p(c);
    const quint16 porta = p.ascolta();
    QVERIFY(porta != 0);

    // Too big: cut off without an answer.
    const Risposta grande =
        http(porta, "GET /dati HTTP/1.1\r\nHost: x\r\nX-Riempitivo: " + QByteArray(20000, 'a') +
                        "\r\n\r\n");
    QVERIFY(grande.chiusa);
    QCOMPARE(grande.stato, 0);

    // Silent, or too slow to finish the request: cut off after the wait.
    QElapsedTimer t;
    t.start();
    const Risposta muta = http(porta, "GET /dati HTTP/1.1\r\n", 5000);
    QVERIFY(muta.chiusa);
    QCOMPARE(muta.stato, 0);
    QVERIFY(t.elapsed() < 4000);

    // Within the bounds all is answered, also twice on one connection.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(s.waitForConnected(5000));
    QByteArray dati;
    for (int i = 0; i < 2; ++i) {
        s.write("GET /dati HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(QTest::qWaitFor(
            [&] {
                dati += s.readAll();
                return dati.count("HTTP/1.1 200") > i && dati.endsWith("}");
            },
            5000));
    }
}

QTEST_GUILESS_MAIN(TestPannello)
#include "test_pannello.moc"
