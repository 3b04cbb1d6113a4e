#include "banco_server.h"
#include "cromo.h"
#include "questionario_prova.h"

#include "core/esiti.h"
#include "core/messaggio_stato.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Every PC on the teacher's page while the test runs: the real server with --panel and a class
// list, statuses sent as clients send them, the rows read in Debian's headless Chromium, and the
// button that ends the test for everyone.
class TestPannelloPc : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void tempo_e_fine_per_un_pc();
    void ogni_pc_nella_pagina();
    void nome_attribuito_mentre_serve();

  private:
    Testo stato(const QByteArray& nome, StatoProva s, int domanda, int uscite, int fuori,
                bool ripreso = false, bool copia_non_salvata = false);
    int http(const QByteArray& richiesta);
    // A status that asks for orders, as a client of this test sends it; the order it got.
    OrdineStato ordine(const QByteArray& nome);
    int results(const QStringList& altre);

    QTemporaryDir cartella_;
    QProcess server_;
    QByteArray log_;
    quint16 porta_ = 0;
    quint16 porta_pagina_ = 0;
};

namespace {

const QByteArray pwd_consegna = "ConsXK42";

QByteArray post_fine(const QByteArray& altro)
{
    return "POST /fine HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n" + altro +
           "Connection: close\r\n\r\n";
}

} // namespace

void TestPannelloPc::initTestCase()
{
    QVERIFY(cartella_.isValid());
    const QByteArray testata =
        "AvvioZQ7\n" + pwd_consegna + "\nCorrWJ93\n100\nVerifica di prova\n0\n";
    QFile q(cartella_.filePath(QStringLiteral("verifica.txt")));
    QVERIFY(q.open(QIODevice::WriteOnly));
    q.write(testata + prova::domanda("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, "1") +
            prova::domanda("Domanda 2", {"La capitale d'Italia", "è Milano?"}, {"Sì", "No"}, "2") +
            prova::domanda("Domanda 3", {"Scegli la terza"}, {"a", "b", "c", "d"}, "3"));
    q.close();
    QFile elenco(cartella_.filePath(QStringLiteral("elenco.txt")));
    QVERIFY(elenco.open(QIODevice::WriteOnly));
    elenco.write("# 3B\nRossi Mario\nBianchi Anna\nVerdi Luca ; +10\nNeri Carla\n");
    elenco.close();

    server_.setWorkingDirectory(cartella_.path());
    connect(&server_, &QProcess::readyReadStandardError, this,
            [this] { log_ += server_.readAllStandardError(); });
    server_.start(
        QStringLiteral(QUADRIVO_SERVER),
        {QStringLiteral("serve"), QStringLiteral("verifica.txt"), QStringLiteral("--port"),
         QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
         QStringLiteral("--results"), QStringLiteral("risultati.sqlite"), QStringLiteral("--sync"),
         QStringLiteral("normal"), QStringLiteral("--class"), QStringLiteral("elenco.txt"),
         QStringLiteral("--panel"), QStringLiteral("127.0.0.1:0")});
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
}

void TestPannelloPc::cleanupTestCase()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000)) server_.kill();
    }
}

// Sends a status as a client does; the server's reply, unscrambled.
Testo TestPannelloPc::stato(const QByteArray& nome, StatoProva s, int domanda, int uscite,
                            int fuori, bool ripreso, bool copia_non_salvata)
{
    MessaggioStato m;
    m.nome = nome;
    m.ip = "10.0.0.9";
    m.stato = s;
    m.ripreso = ripreso;
    m.domanda = domanda;
    m.domande = 3;
    m.confermate = qMax(0, domanda - 1);
    m.secondi_rimasti = 1534;
    m.uscite = uscite;
    m.secondi_fuori = fuori;
    m.copia_non_salvata = copia_non_salvata;
    prova::Cliente c(porta_);
    if (!c.connesso()) return {};
    c.invia(prova::cifra(componi_stato(m)));
    if (!c.attendi_chiusura()) return {};
    return c.in_chiaro();
}

OrdineStato TestPannelloPc::ordine(const QByteArray& nome)
{
    static quint64 numero = 0;
    MessaggioStato m;
    m.nome = nome;
    m.ip = "10.0.0.9";
    m.domanda = 1;
    m.domande = 3;
    m.secondi_rimasti = 1534;
    m.nonce = QByteArray::number(++numero, 16).rightJustified(16, '0');
    prova::Cliente c(porta_);
    if (!c.connesso()) return {};
    c.invia(prova::cifra(componi_stato(m)));
    if (!c.attendi_chiusura()) return {};
    return analizza_ordine(c.in_chiaro(), m, chiave_ordini(pwd_consegna));
}

// One raw HTTP exchange with the page; its status code.
int TestPannelloPc::http(const QByteArray& richiesta)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta_pagina_);
    if (!s.waitForConnected(5000)) return 0;
    s.write(richiesta);
    QByteArray dati;
    (void)QTest::qWaitFor(
        [&] {
            dati += s.readAll();
            return dati.contains("\r\n\r\n") || s.state() != QAbstractSocket::ConnectedState;
        },
        10000);
    return dati.startsWith("HTTP/1.1 ") ? dati.mid(9, 3).toInt() : 0;
}

// Each row's own orders: minutes added with a button or a typed amount, and "Termina" after a
// confirmation, each reaching that PC only with the reply to its next status; the class list's
// allowance is there from the first status. Only the page itself can order them.
void TestPannelloPc::tempo_e_fine_per_un_pc()
{
    if (prova::Cromo::eseguibile().isEmpty())
        QSKIP("chromium non installato: la prova della pagina nel browser NON è stata eseguita "
              "(bash scripts/dipendenze.sh lo installa)");
    QCOMPARE(ordine("Viola Sara"), (OrdineStato{RispostaStato::Ok, 0}));
    QCOMPARE(ordine("Verdi Luca"), (OrdineStato{RispostaStato::Ok, 600}));
    prova::Cromo cromo;
    QString errore;
    QVERIFY2(cromo.avvia(QStringLiteral("http://127.0.0.1:%1/").arg(porta_pagina_), errore),
             qPrintable(errore));
    const QString trova =
        QStringLiteral("[...document.querySelectorAll('#classe tbody tr')].find(t => "
                       "t.dataset.nome === 'Viola Sara')");
    const auto cella = [&](int k) {
        return cromo
            .valuta(QStringLiteral("(() => { const r = %1; return r ? r.cells[%2].textContent "
                                   ": 'nessuna riga'; })()")
                        .arg(trova)
                        .arg(k))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(cella(1), QStringLiteral("in corso"), 20000);
    QCOMPARE(cella(10), QStringLiteral("+5 min+10 minAggiungiTermina"));

    // Forged from elsewhere: refused, nothing changes.
    const auto post = [&](const QByteArray& percorso, const QByteArray& altro) {
        const QByteArray corpo = R"({"pc":"127.0.0.1\nViola Sara","minuti":30})";
        return http("POST /" + percorso +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                    "application/json\r\nContent-Length: " +
                    QByteArray::number(corpo.size()) + "\r\n" + altro +
                    "Connection: close\r\n\r\n" + corpo);
    };
    QCOMPARE(post("tempo", {}), 403);
    QCOMPARE(post("tempo", "X-Quadrivo-Azione: tempo\r\nOrigin: http://altro.example\r\n"), 403);
    QCOMPARE(post("termina-pc", "X-Quadrivo-Azione: tempo\r\n"), 403);
    QCOMPARE(post("termina-pc", "X-Quadrivo-Azione: termina-pc\r\nSec-Fetch-Site: cross-site\r\n"),
             403);
    QCOMPARE(ordine("Viola Sara"), (OrdineStato{RispostaStato::Ok, 0}));

    cromo.valuta(trova + QStringLiteral(".querySelector('button.piu:nth-of-type(2)').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(log_.contains("10 minuti in più a Viola Sara (127.0.0.1)"), 10000);
    QCOMPARE(ordine("Viola Sara"), (OrdineStato{RispostaStato::Ok, 600}));
    cromo.valuta(trova + QStringLiteral(".querySelector('input.minuti').value = '7'; ") + trova +
                 QStringLiteral(".querySelector('button.altri').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(log_.contains("7 minuti in più a Viola Sara"), 10000);
    QCOMPARE(ordine("Viola Sara"), (OrdineStato{RispostaStato::Ok, 1020}));
    QTRY_VERIFY_WITH_TIMEOUT(
        QRegularExpression(QStringLiteral("^\\+17 min alle \\d\\d:\\d\\d, in arrivo al PC$"))
            .match(cella(9))
            .hasMatch(),
        10000);

    // Termina asks first: declined, nothing happens.
    cromo.valuta(QStringLiteral("window.confirm = () => false; ") + trova +
                 QStringLiteral(".querySelector('button.termina-pc').click()"));
    QCOMPARE(ordine("Viola Sara"), (OrdineStato{RispostaStato::Ok, 1020}));
    cromo.valuta(QStringLiteral("window.confirm = () => true; ") + trova +
                 QStringLiteral(".querySelector('button.termina-pc').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(log_.contains("test terminato per Viola Sara (127.0.0.1)"), 10000);
    QCOMPARE(ordine("Viola Sara"), (OrdineStato{RispostaStato::Fine, 1020}));
    // The others go on.
    QCOMPARE(ordine("Verdi Luca"), (OrdineStato{RispostaStato::Ok, 600}));
    QTRY_VERIFY_WITH_TIMEOUT(
        QRegularExpression(QStringLiteral("; terminata alle \\d\\d:\\d\\d:\\d\\d \\(pagina del "
                                          "docente, 127\\.0\\.0\\.1\\)$"))
            .match(cella(9))
            .hasMatch(),
        10000);
    QCOMPARE(cella(10), QString());
    QFile f(QDir::current().filePath(QStringLiteral("pannello-tempo-per-pc.png")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cromo.schermata());
    qInfo("schermata della pagina: %s", qPrintable(f.fileName()));
}

void TestPannelloPc::ogni_pc_nella_pagina()
{
    if (prova::Cromo::eseguibile().isEmpty())
        QSKIP("chromium non installato: la prova della pagina nel browser NON è stata eseguita "
              "(bash scripts/dipendenze.sh lo installa)");
    const Testo ok = componi_risposta_stato(RispostaStato::Ok);
    QCOMPARE(stato("Rossi Mario", StatoProva::InCorso, 2, 1, 42), ok);
    QCOMPARE(stato("BIANCHI anna", StatoProva::InCorso, 3, 0, 0, true), ok);
    QCOMPARE(stato("Verdi Luca", StatoProva::Finito, 0, 3, 125), ok);
    QCOMPARE(stato("Esterno Ugo", StatoProva::ConsegnaFallita, 0, 0, 0), ok);
    QCOMPARE(stato("<b>Hack</b>", StatoProva::InCorso, 1, 0, 0), ok);
    QCOMPARE(stato("Gialli Pio", StatoProva::ConsegnaFallita, 0, 0, 0, false, true), ok);
    // Verdi Luca delivers: the row is the result's, and the departures stay with it.
    EsitoStudente e;
    e.nome = "Verdi Luca";
    e.ip_messaggio = "10.0.0.9";
    e.esatte = 2;
    e.totale = 3;
    e.errate = {{3, 1}};
    {
        prova::Cliente c(porta_);
        QVERIFY(c.connesso());
        c.invia(prova::cifra(componi_esiti(pwd_consegna.leftJustified(12, ' '), e)));
        QVERIFY(c.attendi_chiusura());
        QCOMPARE(c.in_chiaro(), Testo("OK"));
    }

    prova::Cromo cromo;
    QString errore;
    QVERIFY2(cromo.avvia(QStringLiteral("http://127.0.0.1:%1/").arg(porta_pagina_), errore),
             qPrintable(errore));
    // A row as the teacher reads it: its cells but the time of delivery, joined by '|'.
    const auto riga = [&](const QString& nome) {
        return cromo
            .valuta(QStringLiteral("(() => { const r = [...document.querySelectorAll('#classe "
                                   "tbody tr')].find(t => t.dataset.nome === %1); return r ? "
                                   "[...r.cells].slice(1, 7).map(c => c.textContent).join('|') "
                                   ": 'nessuna riga'; })()")
                        .arg(QString::fromUtf8(
                                 QJsonDocument(QJsonArray{nome}).toJson(QJsonDocument::Compact))
                                 .mid(1)
                                 .chopped(1)))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Rossi Mario")),
                              QStringLiteral("in corso|domanda 2 di 3|25:34|1 uscita, 0:42||"),
                              20000);
    // Merged with the class list whatever the case of the name typed.
    QCOMPARE(riga(QStringLiteral("Bianchi Anna")),
             QStringLiteral("in corso (ripreso)|domanda 3 di 3|25:34|||"));
    QCOMPARE(riga(QStringLiteral("Verdi Luca")),
             QStringLiteral("consegnato|||3 uscite, 2:05|6,67|66,67"));
    QCOMPARE(riga(QStringLiteral("Neri Carla")), QStringLiteral("assente|||||"));
    // PCs whose name is on no list have rows of their own, the name shown as text.
    QCOMPARE(riga(QStringLiteral("Esterno Ugo")), QStringLiteral("consegna fallita|||||"));
    // Its result is nowhere but in the PC's memory: the row says the teacher must go there.
    QCOMPARE(riga(QStringLiteral("Gialli Pio")),
             QStringLiteral("consegna fallita (copia di riserva non salvata)|||||"));
    QCOMPARE(riga(QStringLiteral("<b>Hack</b>")),
             QStringLiteral("in corso|domanda 1 di 3|25:34|||"));
    QCOMPARE(cromo.valuta(QStringLiteral("document.querySelectorAll('#classe b').length")).toInt(),
             0);
    // What the students type to reach this server, at the top of the page.
    QCOMPARE(cromo
                 .valuta(QStringLiteral("document.getElementById('per-gli-studenti').hidden "
                                        "? '' : document.getElementById('per-gli-studenti')"
                                        ".textContent"))
                 .toString(),
             QStringLiteral("Gli studenti scrivono come server: 127.0.0.1:%1").arg(porta_));

    // The end for everyone: only the page itself can order it.
    QCOMPARE(http(post_fine({})), 403);
    QCOMPARE(http(post_fine("X-Quadrivo-Azione: fine\r\nOrigin: http://altro.example\r\n")), 403);
    QCOMPARE(http(post_fine("X-Quadrivo-Azione: fine\r\nSec-Fetch-Site: cross-site\r\n")), 403);
    QCOMPARE(http("GET /fine HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"), 404);
    QCOMPARE(stato("Rossi Mario", StatoProva::InCorso, 2, 1, 42), ok);
    QVERIFY(!log_.contains("terminato per tutti"));
    // The teacher clicks the button and confirms.
    cromo.valuta(QStringLiteral("window.confirm = () => true; "
                                "document.getElementById('termina').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(log_.contains("(pagina del docente, 127.0.0.1)"), 10000);
    QCOMPARE(stato("Rossi Mario", StatoProva::InCorso, 2, 1, 42),
             componi_risposta_stato(RispostaStato::Fine));
    QCOMPARE(stato("Verdi Luca", StatoProva::Consegnato, 0, 3, 125), ok);
    const QRegularExpression fine(
        QStringLiteral("^Test terminato per tutti alle \\d\\d:\\d\\d:\\d\\d \\(pagina del "
                       "docente, 127\\.0\\.0\\.1\\)$"));
    QTRY_VERIFY_WITH_TIMEOUT(
        fine.match(cromo
                       .valuta(QStringLiteral("document.getElementById('fine-registrata')"
                                              ".textContent"))
                       .toString())
            .hasMatch(),
        10000);
    QVERIFY(cromo.valuta(QStringLiteral("document.getElementById('termina').disabled")).toBool());

    const QByteArray png = cromo.schermata();
    QFile f(QDir::current().filePath(QStringLiteral("pannello-pc.png")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png);
    f.close();
    qInfo("schermata della pagina: %s", qPrintable(f.fileName()));

    // Three missed intervals: the PC no longer answers. A delivered one is not waited for.
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Bianchi Anna")).section('|', 0, 0),
                              QStringLiteral("non risponde"), 30000);
    QCOMPARE(riga(QStringLiteral("Verdi Luca")).section('|', 0, 0), QStringLiteral("consegnato"));
    QFile f2(QDir::current().filePath(QStringLiteral("pannello-pc-silenzio.png")));
    QVERIFY(f2.open(QIODevice::WriteOnly));
    f2.write(cromo.schermata());
}

// `results` on this server's results file, as the teacher runs it in another terminal.
int TestPannelloPc::results(const QStringList& altre)
{
    QProcess p;
    p.setWorkingDirectory(cartella_.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(QUADRIVO_SERVER),
            QStringList{QStringLiteral("results"), QStringLiteral("--results"),
                        QStringLiteral("risultati.sqlite"), QStringLiteral("--class"),
                        QStringLiteral("elenco.txt")} +
                altre);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    qInfo("results: %s", p.readAll().trimmed().constData());
    return p.exitCode();
}

// Must hold: a typed name attributed with results --assign while serving shows on the live
// page at its next refresh: the student's row delivered, the typed name beside it, and neither
// the PC's row under the typed name nor the name among those not in the list; undone, the page
// goes back.
void TestPannelloPc::nome_attribuito_mentre_serve()
{
    if (prova::Cromo::eseguibile().isEmpty())
        QSKIP("chromium non installato: la prova della pagina nel browser NON è stata eseguita "
              "(bash scripts/dipendenze.sh lo installa)");
    // Neri Carla types her name wrong, and her PC reports that name until she delivers.
    QVERIFY(!stato("Nera Carla", StatoProva::InCorso, 2, 0, 0).isEmpty());
    EsitoStudente e;
    e.nome = "Nera Carla";
    e.ip_messaggio = "10.0.0.9";
    e.esatte = 3;
    e.totale = 3;
    {
        prova::Cliente c(porta_);
        QVERIFY(c.connesso());
        c.invia(prova::cifra(componi_esiti(pwd_consegna.leftJustified(12, ' '), e)));
        QVERIFY(c.attendi_chiusura());
        QCOMPARE(c.in_chiaro(), Testo("OK"));
    }
    QCOMPARE(stato("Nera Carla", StatoProva::Consegnato, 0, 0, 0),
             componi_risposta_stato(RispostaStato::Ok));

    prova::Cromo cromo;
    QString errore;
    QVERIFY2(cromo.avvia(QStringLiteral("http://127.0.0.1:%1/").arg(porta_pagina_), errore),
             qPrintable(errore));
    // A row as the teacher reads it: the name cell and the state, or nothing when there is none.
    const auto riga = [&](const QString& nome) {
        return cromo
            .valuta(QStringLiteral("(() => { const r = [...document.querySelectorAll('#classe "
                                   "tbody tr')].find(t => t.dataset.nome === '%1'); return r ? "
                                   "r.cells[0].textContent + '|' + r.cells[1].textContent + '|' "
                                   "+ r.cells[5].textContent : 'nessuna riga'; })()")
                        .arg(nome))
            .toString();
    };
    const auto fuori_elenco = [&] {
        return cromo
            .valuta(QStringLiteral("(() => { const f = document.getElementById('fuori-elenco'); "
                                   "return f.hidden ? '' : f.textContent.trim(); })()"))
            .toString();
    };
    const auto aggiornamenti = [&] {
        return cromo.valuta(QStringLiteral("Number(document.body.dataset.aggiornamenti)")).toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Nera Carla")),
                              QStringLiteral("Nera Carla|consegnato|"), 20000);
    QVERIFY(riga(QStringLiteral("Neri Carla")) != QStringLiteral("nessuna riga"));
    QVERIFY(!riga(QStringLiteral("Neri Carla")).contains(QStringLiteral("|consegnato|")));
    QVERIFY2(fuori_elenco().contains(QStringLiteral("Nera Carla — voto 10")),
             qPrintable(fuori_elenco()));

    QCOMPARE(results({QStringLiteral("--assign"), QStringLiteral("Nera Carla=Neri Carla")}), 0);
    const int prima = aggiornamenti();
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Neri Carla")),
                              QStringLiteral("Neri Carla (digitato: Nera Carla)|consegnato|10"),
                              20000);
    QCOMPARE(riga(QStringLiteral("Nera Carla")), QStringLiteral("nessuna riga"));
    QCOMPARE(fuori_elenco(), QString());
    // Seen at a refresh of the page, not by loading it again.
    QVERIFY(aggiornamenti() > prima);
    const QByteArray png = cromo.schermata();
    QFile f(QDir::current().filePath(QStringLiteral("pannello-nome-attribuito.png")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png);
    f.close();
    qInfo("schermata della pagina: %s", qPrintable(f.fileName()));

    // Undone: the delivery is again under the name typed.
    QCOMPARE(results({QStringLiteral("--assign"), QStringLiteral("Nera Carla=")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Nera Carla")),
                              QStringLiteral("Nera Carla|consegnato|"), 20000);
    QVERIFY(!riga(QStringLiteral("Neri Carla")).contains(QStringLiteral("digitato")));
    QVERIFY(!riga(QStringLiteral("Neri Carla")).contains(QStringLiteral("|consegnato|")));
    QVERIFY2(fuori_elenco().contains(QStringLiteral("Nera Carla — voto 10")),
             qPrintable(fuori_elenco()));
}

QTEST_GUILESS_MAIN(TestPannelloPc)
#include "test_pannello_pc.moc"
