#include "banco_server.h"
#include "core/esiti.h"
#include "server/esiti/rettifiche.h"
#include "cromo.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The teacher's page (quadrivo-server docente) over a folder: the whole day driven in Debian's
// headless Chromium, with nothing typed on a command line after the start, and the requests the
// page must refuse. Only 127.0.0.1 is used.
class TestDocente : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void la_giornata_nel_browser();
    void richieste_rifiutate_data();
    void richieste_rifiutate();
    void nessuna_sostituzione_di_file();
    void recupero_con_la_password_chiesta();
    void rettifica_dalla_pagina();
    void immagini_di_moodle_nella_cartella();
    void due_schede_insieme();
    void token_oltre_il_loopback();

  private:
    QTemporaryDir cartella_;
    QProcess server_;
    QByteArray log_;
    quint16 porta_pagina_ = 0;
};

namespace {

const QByteArray pwd_inizio = "AvvioZQ7";
const QByteArray pwd_consegna = "ConsXK42";
const QByteArray pwd_correzione = "CorrWJ93";

const QByteArray banca = "::D1:: Quanto fa 2+2? {\n  =4\n  ~3\n  ~5\n}\n\n"
                         "::D2:: Qual è la capitale d'Italia? {\n  ~Milano\n  =Roma\n}\n\n"
                         "::D3:: Scegli la terza {\n  ~a\n  ~b\n  =c\n  ~d\n}\n";

struct Risposta
{
    int stato = 0;
    QByteArray intestazioni;
    QByteArray corpo;
};

Risposta http(quint16 porta, const QByteArray& richiesta)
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
        15000);
    dati += s.readAll();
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

QByteArray post(const QByteArray& percorso, const QByteArray& corpo, const QByteArray& altro)
{
    return "POST " + percorso +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + altro +
           "Content-Length: " + QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" +
           corpo;
}

// A result as the client sends it, scrambled: also what its rescue file holds.
QByteArray messaggio(const QByteArray& nome, int esatte, const QList<RispostaErrata>& errate)
{
    EsitoStudente e;
    e.nome = nome;
    e.ip_messaggio = "127.0.0.1";
    e.esatte = esatte;
    e.totale = 3;
    e.errate = errate;
    return prova::cifra(componi_esiti(pwd_consegna.leftJustified(12, ' '), e));
}

bool consegna(quint16 porta, const QByteArray& nome, int esatte,
              const QList<RispostaErrata>& errate)
{
    prova::Cliente c(porta);
    if (!c.connesso()) return false;
    c.invia(messaggio(nome, esatte, errate));
    return c.attendi_chiusura() && c.in_chiaro() == risposta_conferma;
}

bool avvia_docente(QProcess& server, QByteArray& log, const QString& cartella,
                   const QStringList& altre, QString& pagina)
{
    server.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&server, &QProcess::readyReadStandardError, &server,
                     [&] { log += server.readAllStandardError(); });
    server.start(QStringLiteral(QUADRIVO_SERVER),
                 QStringList{QStringLiteral("docente"), cartella} + altre);
    if (!server.waitForStarted(10000)) return false;
    const QRegularExpression indirizzo(
        QStringLiteral("pagina del docente: (http://127\\.0\\.0\\.1:\\d+/(?:[0-9a-f]{32}/)?)\\n"));
    if (!QTest::qWaitFor([&] { return indirizzo.match(QString::fromUtf8(log)).hasMatch(); }, 20000))
        return false;
    pagina = indirizzo.match(QString::fromUtf8(log)).captured(1);
    return true;
}

void salva_schermata(prova::Cromo& cromo, const QString& nome)
{
    const QByteArray png = cromo.schermata();
    QVERIFY(png.startsWith("\x89PNG"));
    const QString file = QDir::current().filePath(nome);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png);
    qInfo("schermata: %s", qPrintable(file));
}

} // namespace

void TestDocente::initTestCase()
{
    QVERIFY(cartella_.isValid());
    QString pagina;
    QVERIFY2(avvia_docente(server_, log_, cartella_.path(),
                           {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
                            QStringLiteral("127.0.0.1")},
                           pagina),
             log_.constData());
    porta_pagina_ = quint16(QUrl(pagina).port());
    QCOMPARE(QUrl(pagina).path(), QStringLiteral("/"));
}

void TestDocente::cleanupTestCase()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000)) server_.kill();
    }
    // No password ever reached the log.
    for (const QByteArray& segreto : {pwd_inizio, pwd_consegna, pwd_correzione})
        QVERIFY2(!log_.contains(segreto), log_.constData());
}

// Must hold: from the page alone the teacher uploads a bank, sees what it reads, starts the
// test, a student delivers over the network, the live view shows it, "Ferma" stops the service
// keeping the result, and on the stopped test a mistyped name is attributed and taken back, a
// rescue file is imported once, and the spreadsheets and the copy are downloaded.
void TestDocente::la_giornata_nel_browser()
{
    if (prova::Cromo::eseguibile().isEmpty())
        QSKIP("chromium non installato: la prova della pagina nel browser NON è stata eseguita "
              "(bash scripts/dipendenze.sh lo installa)");
    prova::Cromo cromo;
    QString errore;
    QVERIFY2(cromo.avvia(QStringLiteral("http://127.0.0.1:%1/").arg(porta_pagina_), errore),
             qPrintable(errore));
    const auto testo = [&](const QString& id) {
        return cromo
            .valuta(
                QStringLiteral("(document.getElementById('%1') || {}).textContent || ''").arg(id))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(
        cromo.valuta(QStringLiteral("document.body.dataset.pronta")).toString(),
        QStringLiteral("1"), 20000);
    QVERIFY(cromo.valuta(QStringLiteral("document.getElementById('nessuna-verifica').hidden"))
                .toBool() == false);

    // The bank comes from the browser, as a file chosen in the page.
    cromo.valuta(QStringLiteral("(() => { const dt = new DataTransfer();"
                                " dt.items.add(new File([Uint8Array.from(atob('%1'), c => "
                                "c.charCodeAt(0))], 'verifica.gift'));"
                                " const i = document.getElementById('carica-banca');"
                                " i.files = dt.files; i.dispatchEvent(new Event('change')); })()")
                     .arg(QString::fromLatin1(banca.toBase64())));
    QTRY_VERIFY_WITH_TIMEOUT(
        testo(QStringLiteral("rapporto")).contains(QStringLiteral("3 domande lette")), 20000);
    QCOMPARE(testo(QStringLiteral("esito")), QStringLiteral("3 domande pronte."));
    QFile caricato(cartella_.filePath(QStringLiteral("verifica.gift")));
    QVERIFY(caricato.open(QIODevice::ReadOnly));
    QCOMPARE(caricato.readAll(), banca);

    // A picture of the questions goes to the media originals' folder.
    cromo.valuta(QStringLiteral("(() => { const dt = new DataTransfer();"
                                " dt.items.add(new File(['PNG finto'], 'figura.png'));"
                                " const i = document.getElementById('carica-media');"
                                " i.files = dt.files; i.dispatchEvent(new Event('change')); })()"));
    QTRY_COMPARE_WITH_TIMEOUT(testo(QStringLiteral("esito")),
                              QStringLiteral("figura.png caricato nella cartella."), 20000);
    QFile figura(cartella_.filePath(QStringLiteral("media-originali/figura.png")));
    QVERIFY(figura.open(QIODevice::ReadOnly));
    QCOMPARE(figura.readAll(), QByteArray("PNG finto"));

    // Two passwords that differ stop the start; then all six typed right.
    const auto scrivi = [&](const QString& id, const QByteArray& valore) {
        cromo.valuta(QStringLiteral("document.getElementById('%1').value = '%2'")
                         .arg(id, QString::fromUtf8(valore)));
    };
    const QList<QByteArray> password{pwd_inizio, pwd_consegna, pwd_correzione};
    for (int i = 0; i < 3; ++i) {
        scrivi(QStringLiteral("pwd-%1").arg(i), password[i]);
        scrivi(QStringLiteral("conferma-%1").arg(i), i == 1 ? "Altra123" : password[i]);
    }
    cromo.valuta(QStringLiteral("document.getElementById('avvia').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(
        testo(QStringLiteral("esito")).contains(QStringLiteral("non coincidono")), 20000);
    QCOMPARE(testo(QStringLiteral("esito")),
             QStringLiteral("le due password di consegna non coincidono: scrivile di nuovo"));
    for (int i = 0; i < 3; ++i) {
        scrivi(QStringLiteral("pwd-%1").arg(i), password[i]);
        scrivi(QStringLiteral("conferma-%1").arg(i), password[i]);
    }
    cromo.valuta(QStringLiteral("document.getElementById('elenco').value = 'Rossi Mario\\nBianchi "
                                "Anna\\nVerdi Luca\\n'"));
    cromo.valuta(QStringLiteral("document.getElementById('avvia').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(
        testo(QStringLiteral("esito")).startsWith(QStringLiteral("Verifica avviata")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!testo(QStringLiteral("server-in-corso")).isEmpty(), 20000);
    // The page leaves no password in its fields.
    QCOMPARE(cromo
                 .valuta(QStringLiteral("[0,1,2].map(i => document.getElementById('pwd-' + "
                                        "i).value).join('')"))
                 .toString(),
             QString());
    const QString server = testo(QStringLiteral("server-in-corso"));
    QVERIFY2(server.startsWith(QStringLiteral("127.0.0.1:")), qPrintable(server));
    const quint16 porta = quint16(server.section(QLatin1Char(':'), -1).toUInt());
    salva_schermata(cromo, QStringLiteral("docente-avviata.png"));

    QVERIFY(consegna(porta, "Rossi Mario", 3, {}));
    QVERIFY(consegna(porta, "Verdi Lucaa", 2, {{2, 1}}));

    // During: the live view of the test.
    cromo.valuta(QStringLiteral("location.href = document.getElementById('apri-in-corso').href"));
    const auto riga = [&](const QString& nome) {
        return cromo
            .valuta(QStringLiteral("(() => { const r = [...document.querySelectorAll('#classe "
                                   "tbody tr')].find(t => t.dataset.nome === '%1'); return r ? "
                                   "r.dataset.stato + '|' + r.querySelector('.voto').textContent "
                                   ": ''; })()")
                        .arg(nome))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Rossi Mario")), QStringLiteral("consegnato|10"),
                              20000);
    QVERIFY(!testo(QStringLiteral("indirizzo-server")).isEmpty());
    // The live page's end for everyone is there while the test is served.
    QTRY_VERIFY_WITH_TIMEOUT(
        !cromo.valuta(QStringLiteral("document.getElementById('fine-per-tutti').hidden")).toBool(),
        20000);
    salva_schermata(cromo, QStringLiteral("docente-dal-vivo.png"));

    // "Ferma", from the home page.
    cromo.valuta(QStringLiteral("document.getElementById('tutte').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(
        cromo.valuta(QStringLiteral("document.body.dataset.pronta")).toString(),
        QStringLiteral("1"), 20000);
    cromo.valuta(QStringLiteral("document.getElementById('ferma').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(
        testo(QStringLiteral("esito")).startsWith(QStringLiteral("Verifica fermata")), 20000);
    QVERIFY(!consegna(porta, "Bianchi Anna", 1, {}));
    QTRY_VERIFY_WITH_TIMEOUT(
        testo(QStringLiteral("verifiche")).contains(QStringLiteral("verifica-risultati.sqlite")),
        20000);
    QVERIFY(cromo.valuta(QStringLiteral("document.getElementById('sezione-in-corso').hidden"))
                .toBool());
    salva_schermata(cromo, QStringLiteral("docente-home.png"));

    // After: the stopped test opened from the list.
    cromo.valuta(QStringLiteral("document.querySelector('#verifiche a').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(
        cromo.valuta(QStringLiteral("document.body.dataset.azioni")).toString(),
        QStringLiteral("1"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Rossi Mario")), QStringLiteral("consegnato|10"),
                              20000);
    // No PC of his downloaded: the list shows him absent.
    QCOMPARE(riga(QStringLiteral("Verdi Luca")).section(QLatin1Char('|'), 0, 0),
             QStringLiteral("assente"));
    const auto attribuisci = [&] {
        cromo.valuta(QStringLiteral("document.getElementById('digitato').value = 'Verdi Lucaa';"
                                    "document.getElementById('studente').value = 'Verdi Luca';"
                                    "document.getElementById('attribuisci').click()"));
    };
    attribuisci();
    QTRY_COMPARE_WITH_TIMEOUT(
        testo(QStringLiteral("esito-azione")),
        QStringLiteral("1 consegna di \"Verdi Lucaa\" attribuita a Verdi Luca."), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Verdi Luca")), QStringLiteral("consegnato|6,67"),
                              20000);
    // Undone, then done again.
    QTRY_VERIFY_WITH_TIMEOUT(
        cromo.valuta(QStringLiteral("!!document.querySelector('#attribuiti button')")).toBool(),
        20000);
    cromo.valuta(QStringLiteral("document.querySelector('#attribuiti button').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(
        testo(QStringLiteral("esito-azione")),
        QStringLiteral("1 consegna di \"Verdi Lucaa\" di nuovo sotto il nome digitato."), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Verdi Luca")).section(QLatin1Char('|'), 0, 0),
                              QStringLiteral("assente"), 20000);
    attribuisci();
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Verdi Luca")), QStringLiteral("consegnato|6,67"),
                              20000);

    // A rescue file dropped on the page: stored once.
    const QString rilascia =
        QStringLiteral("(() => { const dt = new DataTransfer();"
                       " dt.items.add(new File([Uint8Array.from(atob('%1'), c => c.charCodeAt(0))],"
                       " '20261218-101502_Bianchi.esito'));"
                       " document.getElementById('rilascio').dispatchEvent(new DragEvent('drop', "
                       "{dataTransfer: dt, bubbles: true, cancelable: true})); })()")
            .arg(QString::fromLatin1(messaggio("Bianchi Anna", 1, {{1, 2}, {2, 1}}).toBase64()));
    cromo.valuta(rilascia);
    QTRY_COMPARE_WITH_TIMEOUT(
        testo(QStringLiteral("esito-azione")),
        QStringLiteral("20261218-101502_Bianchi.esito: registrato: Bianchi Anna 1/3"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Bianchi Anna")),
                              QStringLiteral("consegnato|3,33"), 20000);
    cromo.valuta(rilascia);
    QTRY_COMPARE_WITH_TIMEOUT(
        testo(QStringLiteral("esito-azione")),
        QStringLiteral("20261218-101502_Bianchi.esito: già registrato (Bianchi Anna)"), 20000);
    salva_schermata(cromo, QStringLiteral("docente-verifica.png"));

    // The downloads, as the page's links give them.
    const auto scarica = [&](const QString& link) {
        cromo.valuta(QStringLiteral("fetch(document.getElementById('%1').href).then(r => r.text())"
                                    ".then(t => { window.scaricato = t; })")
                         .arg(link));
        QString t;
        (void)QTest::qWaitFor(
            [&] {
                t = cromo.valuta(QStringLiteral("window.scaricato || ''")).toString();
                return !t.isEmpty();
            },
            20000);
        cromo.valuta(QStringLiteral("window.scaricato = ''"));
        return t;
    };
    const QString classe = scarica(QStringLiteral("scarica-classe-excel"));
    // The Excel form: semicolons and decimal commas (the browser drops the byte-order mark).
    QVERIFY2(classe.contains(QStringLiteral("\nVerdi Luca;consegnato;Verdi Lucaa;")) &&
                 classe.contains(QStringLiteral(";66,67;6,67;")),
             qPrintable(classe));
    const QString risultati = scarica(QStringLiteral("scarica-risultati"));
    QVERIFY2(risultati.contains(QStringLiteral("Bianchi Anna")), qPrintable(risultati));
    QVERIFY2(!risultati.contains(QLatin1Char(';')), qPrintable(risultati));
    const QString domande = scarica(QStringLiteral("scarica-domande"));
    QVERIFY2(domande.contains(QStringLiteral("Qual è la capitale d'Italia?")), qPrintable(domande));
    QVERIFY(scarica(QStringLiteral("scarica-copia")).startsWith(QStringLiteral("SQLite format 3")));

    // Nothing the page served holds a password.
    for (const QByteArray percorso :
         {QByteArray("/verifiche"), QByteArray("/verifica/verifica-risultati.sqlite/dati"),
          QByteArray("/verifica/verifica-risultati.sqlite/risultati.csv")}) {
        const Risposta r = http(porta_pagina_, get(percorso));
        QCOMPARE(r.stato, 200);
        for (const QByteArray& segreto : password)
            QVERIFY2(!r.corpo.contains(segreto), percorso.constData());
    }
}

void TestDocente::richieste_rifiutate_data()
{
    QTest::addColumn<QByteArray>("richiesta");
    QTest::addColumn<int>("stato");
    const QByteArray pagina = "X-Quadrivo-Azione: carica\r\n";
    const QByteArray corpo = R"({"nome":"altro.gift","contenuto":"YWJj"})";
    QTest::newRow("senza l'intestazione della pagina") << post("/carica", corpo, {}) << 403;
    QTest::newRow("da un altro sito")
        << post("/carica", corpo, pagina + "Origin: http://esempio.invalid\r\n") << 403;
    QTest::newRow("da un'altra finestra")
        << post("/carica", corpo, pagina + "Sec-Fetch-Site: cross-site\r\n") << 403;
    QTest::newRow("intestazione di un'altra azione")
        << post("/carica", corpo, "X-Quadrivo-Azione: avvia\r\n") << 403;
    QTest::newRow("ordine in GET") << get("/ferma") << 404;
    QTest::newRow("nome con ..") << post("/carica",
                                         R"({"nome":"../fuori.gift","contenuto":"YWJj"})", pagina)
                                 << 400;
    QTest::newRow("nome con una cartella")
        << post("/carica", R"({"nome":"sotto/dentro.gift","contenuto":"YWJj"})", pagina) << 400;
    QTest::newRow("nome nascosto")
        << post("/carica", R"({"nome":".bashrc","contenuto":"YWJj"})", pagina) << 400;
    QTest::newRow("verifica con ..") << get("/verifica/..%2F..%2Fx.sqlite/dati") << 400;
    QTest::newRow("verifica fuori dalla cartella") << get("/verifica/%2E%2E/dati") << 400;
    QTest::newRow("un file SQLite che non è dei risultati")
        << get("/verifica/altro.sqlite/dati") << 404;
    QTest::newRow("file di recupero troppo grande")
        << post("/verifica/grande.sqlite/importa",
                R"({"nome":"a.esito","contenuto":")" + QByteArray(70 * 1024, 'A') + "\"}",
                "X-Quadrivo-Azione: importa\r\n")
        << 413;
}

// Must hold: an order that changes something comes only from the page itself, a file name never
// leaves the folder, and an upload past its bound is refused.
void TestDocente::richieste_rifiutate()
{
    QFETCH(QByteArray, richiesta);
    QFETCH(int, stato);
    // A results file, so that a refusal is never only "not found".
    QFile esiti(cartella_.filePath(QStringLiteral("grande.sqlite")));
    if (!esiti.exists()) {
        ArchivioEsiti a;
        QString e;
        QVERIFY2(a.apri(esiti.fileName(), Sincronia::Normale, false, e), qPrintable(e));
    }
    // Another program's SQLite file: never opened as results, so never changed.
    if (!QFileInfo::exists(cartella_.filePath(QStringLiteral("altro.sqlite")))) {
        QFile altro(cartella_.filePath(QStringLiteral("altro.sqlite")));
        QVERIFY(altro.open(QIODevice::WriteOnly));
        altro.close();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "altro");
        db.setDatabaseName(altro.fileName());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE note (testo TEXT)")));
        db.close();
    }
    const QStringList prima = QDir(cartella_.path()).entryList(QDir::AllEntries | QDir::Hidden);
    const QByteArray altro_prima = [&] {
        QFile f(cartella_.filePath(QStringLiteral("altro.sqlite")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const Risposta r = http(porta_pagina_, richiesta);
    QCOMPARE(r.stato, stato);
    QVERIFY2(r.corpo.contains("\"errore\"") || stato == 404, r.corpo.constData());
    QCOMPARE(QDir(cartella_.path()).entryList(QDir::AllEntries | QDir::Hidden), prima);
    QFile altro(cartella_.filePath(QStringLiteral("altro.sqlite")));
    QVERIFY(altro.open(QIODevice::ReadOnly));
    QCOMPARE(altro.readAll(), altro_prima);
    QVERIFY(!QFileInfo::exists(QDir(cartella_.path()).filePath(QStringLiteral("../fuori.gift"))));
}

// Must hold: an upload never replaces a file of the folder with other bytes; the same bytes
// again are simply there already.
void TestDocente::nessuna_sostituzione_di_file()
{
    const QByteArray pagina = "X-Quadrivo-Azione: carica\r\n";
    Risposta r =
        http(porta_pagina_, post("/carica", R"({"nome":"mia.gift","contenuto":"YWJj"})", pagina));
    QCOMPARE(r.stato, 200);
    r = http(porta_pagina_, post("/carica", R"({"nome":"mia.gift","contenuto":"YWJj"})", pagina));
    QCOMPARE(r.stato, 200);
    QVERIFY2(r.corpo.contains("già nella cartella"), r.corpo.constData());
    r = http(porta_pagina_, post("/carica", R"({"nome":"mia.gift","contenuto":"eHl6"})", pagina));
    QCOMPARE(r.stato, 409);
    QFile f(cartella_.filePath(QStringLiteral("mia.gift")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("abc"));
}

// Must hold: for a results file that does not know its test's delivery password (kept nowhere
// beside it), a rescue file is not judged until the password is typed in the page; then it is
// judged against the questionnaire of the folder with it, and a wrong one refuses.
void TestDocente::recupero_con_la_password_chiesta()
{
    // A results file of the test served by the page in the whole day, without what serve keeps.
    const QString esiti = cartella_.filePath(QStringLiteral("verifica-risultati.sqlite"));
    if (!QFileInfo(esiti).isFile()) QSKIP("la giornata nel browser non è stata eseguita");
    // Its copy, as the page gives it, brought back as yesterday's test.
    const Risposta copia =
        http(porta_pagina_, get("/verifica/verifica-risultati.sqlite/copia.sqlite"));
    QCOMPARE(copia.stato, 200);
    QFile ieri(cartella_.filePath(QStringLiteral("ieri.sqlite")));
    QVERIFY(ieri.open(QIODevice::NewOnly));
    ieri.write(copia.corpo);
    ieri.close();
    const QByteArray azione = "X-Quadrivo-Azione: importa\r\n";
    const auto importa = [&](const QByteArray& password) {
        QJsonObject o{{QStringLiteral("nome"), QStringLiteral("neri.esito")},
                      {QStringLiteral("contenuto"),
                       QString::fromLatin1(messaggio("Neri Ugo", 3, {}).toBase64())}};
        if (!password.isEmpty())
            o.insert(QStringLiteral("password"), QString::fromLatin1(password));
        return http(porta_pagina_, post("/verifica/ieri.sqlite/importa",
                                        QJsonDocument(o).toJson(QJsonDocument::Compact), azione));
    };
    Risposta r = importa({});
    QCOMPARE(r.stato, 409);
    QVERIFY2(r.corpo.contains("\"serve_password\":true"), r.corpo.constData());
    r = importa("Sbagliata1");
    QCOMPARE(r.stato, 422);
    QVERIFY2(r.corpo.contains("password di consegna errata"), r.corpo.constData());
    r = importa(pwd_consegna);
    QCOMPARE(r.stato, 200);
    QVERIFY2(r.corpo.contains("neri.esito: registrato: Neri Ugo 3/3"), r.corpo.constData());
    QVERIFY(!r.corpo.contains(pwd_consegna));
    ArchivioEsiti a;
    QList<EsitoRegistrato> letti;
    QString e;
    QVERIFY2(
        a.apri(cartella_.filePath(QStringLiteral("ieri.sqlite")), Sincronia::Completa, true, e) &&
            a.leggi_esiti(letti, e),
        qPrintable(e));
    QCOMPARE(letti.constLast().nome, QStringLiteral("Neri Ugo"));
    QCOMPARE(letti.constLast().importato_da, QStringLiteral("neri.esito"));
}

// Must hold: the keys of a stopped test of the folder are corrected from its page, a preview
// first, with the live page's checks; the questionnaire is found beside the results.
void TestDocente::rettifica_dalla_pagina()
{
    const QString esiti = cartella_.filePath(QStringLiteral("verifica-risultati.sqlite"));
    if (!QFileInfo(esiti).isFile()) QSKIP("la giornata nel browser non è stata eseguita");
    const QByteArray percorso = "/verifica/verifica-risultati.sqlite/rettifica";
    const QByteArray azione = "X-Quadrivo-Azione: rettifica\r\n";
    const auto corpo = [](const QString& valore, bool conferma) {
        return QJsonDocument(QJsonObject{{QStringLiteral("rettifiche"), QJsonArray{valore}},
                                         {QStringLiteral("conferma"), conferma}})
            .toJson(QJsonDocument::Compact);
    };
    QCOMPARE(http(porta_pagina_, post(percorso, corpo(QStringLiteral("1=tutti"), true), "")).stato,
             403);
    Risposta r = http(porta_pagina_, post(percorso, corpo(QStringLiteral("9=A"), false), azione));
    QCOMPARE(r.stato, 400);
    QVERIFY2(r.corpo.contains("9"), r.corpo.constData());
    r = http(porta_pagina_, post(percorso, corpo(QStringLiteral("1=tutti"), false), azione));
    QCOMPARE(r.stato, 200);
    QVERIFY2(r.corpo.contains("cambierebbe"), r.corpo.constData());
    ArchivioEsiti a;
    QList<RettificaDomanda> registrate;
    QString e;
    QVERIFY2(a.apri(esiti, Sincronia::Completa, true, e) && a.leggi_rettifiche(registrate, e),
             qPrintable(e));
    QVERIFY(registrate.isEmpty());
    r = http(porta_pagina_, post(percorso, corpo(QStringLiteral("1=tutti"), true), azione));
    QCOMPARE(r.stato, 200);
    QVERIFY2(a.leggi_rettifiche(registrate, e), qPrintable(e));
    QCOMPARE(registrate.size(), 1);
    QCOMPARE(registrate[0].tipo, TipoRettifica::Tutti);
    // Taken back, so that the other functions see the results as delivered.
    r = http(porta_pagina_, post(percorso, corpo(QStringLiteral("1="), true), azione));
    QCOMPARE(r.stato, 200);
}

// Must hold: a Moodle XML bank uploaded from the browser brings its pictures: the check in the
// page writes them into the media originals (never over a different file), so that the test
// started from the page has them.
void TestDocente::immagini_di_moodle_nella_cartella()
{
    QFile xml(QFINDTESTDATA("../conversione/banca-moodle.xml"));
    QVERIFY(xml.open(QIODevice::ReadOnly));
    const QJsonObject carica{
        {QStringLiteral("nome"), QStringLiteral("moodle.xml")},
        {QStringLiteral("contenuto"), QString::fromLatin1(xml.readAll().toBase64())}};
    QCOMPARE(
        http(porta_pagina_, post("/carica", QJsonDocument(carica).toJson(QJsonDocument::Compact),
                                 "X-Quadrivo-Azione: carica\r\n"))
            .stato,
        200);
    const QByteArray esamina = R"({"banca":"moodle.xml"})";
    Risposta r = http(porta_pagina_, post("/esamina", esamina, "X-Quadrivo-Azione: esamina\r\n"));
    QCOMPARE(r.stato, 200);
    QVERIFY2(r.corpo.contains("file dal file Moodle XML scritti in media-originali"),
             r.corpo.constData());
    QVERIFY2(!r.corpo.contains("dentro il file"), r.corpo.constData());
    QFile figura(cartella_.filePath(QStringLiteral("media-originali/bandiera verde.png")));
    QVERIFY(figura.open(QIODevice::ReadOnly));
    QVERIFY(figura.readAll().startsWith("\x89PNG"));
    figura.close();
    // A different file of that name is never replaced: the page says so.
    QVERIFY(figura.open(QIODevice::WriteOnly));
    figura.write("altro");
    figura.close();
    r = http(porta_pagina_, post("/esamina", esamina, "X-Quadrivo-Azione: esamina\r\n"));
    QCOMPARE(r.stato, 409);
    QVERIFY2(r.corpo.contains("diverso"), r.corpo.constData());
    QVERIFY(figura.open(QIODevice::ReadOnly));
    QCOMPARE(figura.readAll(), QByteArray("altro"));
}

// Must hold: two tabs that bring the same rescue file at the same moment store it once, one told
// it is stored and the other that it was already.
void TestDocente::due_schede_insieme()
{
    if (!QFileInfo(cartella_.filePath(QStringLiteral("verifica-risultati.sqlite"))).isFile())
        QSKIP("la giornata nel browser non è stata eseguita");
    const QJsonObject o{{QStringLiteral("nome"), QStringLiteral("gialli.esito")},
                        {QStringLiteral("contenuto"),
                         QString::fromLatin1(messaggio("Gialli Eva", 2, {{2, 1}}).toBase64())}};
    const QByteArray richiesta =
        post("/verifica/verifica-risultati.sqlite/importa",
             QJsonDocument(o).toJson(QJsonDocument::Compact), "X-Quadrivo-Azione: importa\r\n");
    QTcpSocket a, b;
    a.connectToHost(QHostAddress::LocalHost, porta_pagina_);
    b.connectToHost(QHostAddress::LocalHost, porta_pagina_);
    QVERIFY(a.waitForConnected(5000) && b.waitForConnected(5000));
    a.write(richiesta);
    b.write(richiesta);
    QByteArray da_a, da_b;
    QVERIFY(QTest::qWaitFor(
        [&] {
            da_a += a.readAll();
            da_b += b.readAll();
            return da_a.contains("}") && da_b.contains("}");
        },
        20000));
    const QByteArray entrambe = da_a + da_b;
    QCOMPARE(entrambe.count("gialli.esito: registrato: Gialli Eva 2/3"), 1);
    QCOMPARE(entrambe.count("gialli.esito: già registrato (Gialli Eva)"), 1);
}

// Must hold: opened beyond the loopback, the page answers nothing without its token, and
// everything with it.
void TestDocente::token_oltre_il_loopback()
{
    QProcess server;
    QByteArray log;
    QString pagina;
    const auto fine = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(10000)) server.kill();
    });
    QVERIFY2(avvia_docente(server, log, cartella_.path(),
                           {QStringLiteral("--panel"), QStringLiteral("0.0.0.0:0")}, pagina),
             log.constData());
    const QUrl url(pagina);
    const quint16 porta = quint16(url.port());
    const QByteArray token = url.path().section(QLatin1Char('/'), 1, 1).toLatin1();
    QCOMPARE(token.size(), 32);
    for (const QByteArray percorso : {"/verifiche", "/docente.js", "/verifica/mia.gift/dati"})
        QCOMPARE(http(porta, get(percorso)).stato, 403);
    QCOMPARE(http(porta, post("/ferma", "{}", "X-Quadrivo-Azione: ferma\r\n")).stato, 403);
    QCOMPARE(http(porta, get("/" + token + "/verifiche")).stato, 200);
    QCOMPARE(http(porta, get("/verifiche", "X-Quadrivo-Token: " + token + "\r\n")).stato, 200);
    QCOMPARE(http(porta, get("/")).stato, 403);
    // The page itself is served under /TOKEN/, so that its relative requests carry it.
    QCOMPARE(http(porta, get("/?token=" + token)).stato, 303);
}

QTEST_MAIN(TestDocente)
#include "test_docente.moc"
