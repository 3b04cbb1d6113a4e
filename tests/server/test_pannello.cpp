/*
 * Exercises the teacher's page at two levels: against a real server process, and against a
 * Pannello object built inside the test with its own data callback. initTestCase writes the
 * questionnaire and class list, starts the shared server through avvia_serve and keeps the two
 * ports read from its log. consegna() and scarica() then act as students on the results port,
 * while http() or a headless browser reads the page's port. The tests on the shared server also
 * share its results, so a delivery made by one is seen by the next.
 */
#include "banco_server.h"
#include "core/esiti.h"
#include "cromo.h"
#include "questionario_prova.h"
#include "server/pannello/pannello.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The teacher's live page: the real server with --panel on the loopback, the page read in
// Debian's headless Chromium while results arrive, and the bounds of the HTTP side.
class TestPannello : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs the slots in the order declared here, so this delivery of Rossi Mario is
    // normally there when the browser test begins.
    void nessun_segreto_nelle_risposte();
    void la_pagina_si_aggiorna_nel_browser();
    void la_pagina_oltre_il_loopback();
    void token_data();
    void token();
    void richieste_limitate();

  private:
    // With `porta` at 0 the delivery goes to the shared server; a test that starts its own server
    // passes that server's results port.
    bool consegna(const QByteArray& nome, int esatte, const QList<RispostaErrata>& errate,
                  quint16 porta = 0);
    bool scarica();

    // Declared before server_, so it is destroyed after it: the directory is removed only once the
    // process object working in it is gone.
    QTemporaryDir cartella_;
    QProcess server_;
    // Standard error of the shared server, grown by the handler that avvia_serve connects; it is
    // also the message shown when the start fails.
    QByteArray log_;
    quint16 porta_ = 0;
    quint16 porta_pagina_ = 0;
};

namespace {

// Passwords no page may ever show.
const QByteArray pwd_inizio = "AvvioZQ7";
// Eight bytes long, which is why consegna() pads it to twelve before composing the message.
const QByteArray pwd_consegna = "ConsXK42";
const QByteArray pwd_correzione = "CorrWJ93";
// What scarica() sends, scrambled, to ask for the test; it is searched for in the answers together
// with the passwords.
const QByteArray codice_client = "qv7k2m9x4p";

// The defaults describe an exchange with no answer: status 0 and empty texts. The tests on limits
// rely on telling that from a real status.
struct Risposta
{
    int stato = 0;
    QByteArray intestazioni;
    QByteArray corpo;
    // True if the connection was no longer open when http() stopped waiting. A complete answer can
    // leave it false, since the wait ends at the last byte of the body and not at the close.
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
            // Read before looking at the state, so that bytes which arrived together with the
            // close are not lost.
            dati += s.readAll();
            if (s.state() != QAbstractSocket::ConnectedState) return true;
            const qsizetype fine = dati.indexOf("\r\n\r\n");
            if (fine < 0) return false;
            const QRegularExpression lunghezza(QStringLiteral("(?i)content-length: *(\\d+)"));
            const auto m = lunghezza.match(QString::fromLatin1(dati.left(fine)));
            // The answer is complete when the headers, the four bytes of the blank line and the
            // announced body are all in. With the headers ending at 100 and Content-Length 20,
            // that is 124 bytes. Without a Content-Length only the close or the timeout ends the
            // wait.
            return m.hasMatch() && dati.size() >= fine + 4 + m.captured(1).toLongLong();
        },
        attesa_ms);
    // Takes what came in after the last check, also when the wait ran out.
    dati += s.readAll();
    r.chiusa = s.state() != QAbstractSocket::ConnectedState;
    const qsizetype fine = dati.indexOf("\r\n\r\n");
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
    // Anything else leaves the status at 0.
    if (dati.startsWith("HTTP/1.1 ")) r.stato = dati.mid(9, 3).toInt();
    r.intestazioni = dati.left(fine);
    r.corpo = fine < 0 ? QByteArray() : dati.mid(fine + 4);
    return r;
}

// Starts serve with the class list on the loopback, results and page as `altre` say; the results
// port and the page's address on 127.0.0.1 as printed.
bool avvia_serve(QProcess& server, QByteArray& log, const QString& cartella,
                 const QStringList& altre, quint16& porta, QString& pagina)
{
    // The questionnaire, class list and results files are given as relative names, and resolve
    // inside this directory.
    server.setWorkingDirectory(cartella);
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // The handler keeps a reference to `log`, so the caller's array must outlive the output of the
    // process. It runs while the waits below process events.
    QObject::connect(&server, &QProcess::readyReadStandardError, &server,
                     [&] { log += server.readAllStandardError(); });
    // Port 0 lets the system choose a free port, so runs side by side do not collide; the real
    // number is then known only from the log.
    server.start(QStringLiteral(QUADRIVO_SERVER),
                 QStringList{QStringLiteral("serve"), QStringLiteral("verifica.txt"),
                             QStringLiteral("--port"), QStringLiteral("0"),
                             QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("--sync"), QStringLiteral("normal"),
                             QStringLiteral("--class"), QStringLiteral("elenco.txt")} +
                     altre);
    if (!server.waitForStarted(10000)) return false;
    const QRegularExpression in_ascolto(QStringLiteral("in ascolto su \\S+ porta (\\d+)"));
    // The 32 hexadecimal digits are optional because the loopback page has no token. The closing
    // newline matters: without it, a line that had only half arrived could match with its token
    // missing.
    const QRegularExpression indirizzo(
        QStringLiteral("pagina del docente: (http://127\\.0\\.0\\.1:\\d+/(?:[0-9a-f]{32}/)?)\\n"));
    if (!QTest::qWaitFor(
            [&] {
                return in_ascolto.match(QString::fromUtf8(log)).hasMatch() &&
                       indirizzo.match(QString::fromUtf8(log)).hasMatch();
            },
            20000))
        return false;
    // The wait above ended with both expressions matching, so the captures are there to read.
    porta = quint16(in_ascolto.match(QString::fromUtf8(log)).captured(1).toUInt());
    pagina = indirizzo.match(QString::fromUtf8(log)).captured(1);
    return true;
}

// `altro` goes between two header lines, so it must be empty or whole lines, each ending in CRLF.
QByteArray get(const QByteArray& percorso, const QByteArray& altro = {})
{
    return "GET " + percorso + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + altro +
           "Connection: close\r\n\r\n";
}

} // namespace

void TestPannello::initTestCase()
{
    QVERIFY(cartella_.isValid());
    // The three passwords are the first three lines; consegna() must use the second for its
    // deliveries to be confirmed.
    const QByteArray testata =
        pwd_inizio + '\n' + pwd_consegna + '\n' + pwd_correzione + "\n100\nVerifica di prova\n0\n";
    QFile q(cartella_.filePath(QStringLiteral("verifica.txt")));
    QVERIFY(q.open(QIODevice::WriteOnly));
    // Three questions, the total that consegna() declares. The last argument is the position of
    // the right answer, counted from 1: in the second question "No" is 2, so a wrong answer
    // written {2, 1} means "Sì".
    q.write(testata + prova::domanda("Domanda 1", {"Quanto fa 2+2?"}, {"4", "3", "5"}, "1") +
            prova::domanda("Domanda 2", {"La capitale d'Italia", "è Milano?"}, {"Sì", "No"}, "2") +
            prova::domanda("Domanda 3", {"Scegli la terza"}, {"a", "b", "c", "d"}, "3"));
    q.close();
    QFile elenco(cartella_.filePath(QStringLiteral("elenco.txt")));
    QVERIFY(elenco.open(QIODevice::WriteOnly));
    // Three students under the heading line: the page must show a row for each, even for one who
    // never delivers.
    elenco.write("# 3B\nRossi Mario\nBianchi Anna\nVerdi Luca\n");
    elenco.close();

    QString pagina;
    QVERIFY2(avvia_serve(server_, log_, cartella_.path(),
                         {QStringLiteral("--results"), QStringLiteral("risultati.sqlite"),
                          QStringLiteral("--mark-step"), QStringLiteral("0.5"),
                          QStringLiteral("--panel"), QStringLiteral("127.0.0.1:0")},
                         porta_, pagina),
             log_.constData());
    porta_pagina_ = quint16(QUrl(pagina).port());
    // A bare "/" shows that the optional token part of the address was not there.
    QCOMPARE(QUrl(pagina).path(), QStringLiteral("/"));
    QVERIFY(!log_.contains("token")); // the loopback needs none
}

void TestPannello::cleanupTestCase()
{
    // The state is checked because the server may never have started or may have ended already. It
    // is asked to stop first, and killed only if still running after ten seconds.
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
    // Any non-empty reply followed by the close counts as a download; its content is not examined
    // here.
    return c.attendi_chiusura() && !c.ricevuto.isEmpty();
}

bool TestPannello::consegna(const QByteArray& nome, int esatte, const QList<RispostaErrata>& errate,
                            quint16 porta)
{
    EsitoStudente e;
    e.nome = nome;
    e.ip_messaggio = "127.0.0.1";
    // The total is fixed at 3, so callers keep right and wrong answers in step with it: 2 and one
    // wrong, or 1 and two wrong.
    e.esatte = esatte;
    e.totale = 3;
    e.errate = errate;
    prova::Cliente c(porta != 0 ? porta : porta_);
    if (!c.connesso()) return false;
    c.invia(prova::cifra(componi_esiti(pwd_consegna.leftJustified(12, ' '), e)));
    // Success needs both the close and the exact confirmation, so a refused delivery makes the
    // calling test fail.
    return c.attendi_chiusura() && c.in_chiaro() == risposta_conferma;
}

void TestPannello::nessun_segreto_nelle_risposte()
{
    // Two downloads, one delivery: one student still has the test open.
    QVERIFY(scarica());
    QVERIFY(scarica());
    // Two right, and question 3 answered with its first option instead of the third.
    QVERIFY(consegna("Rossi Mario", 2, {{3, 1}}));
    for (const QByteArray percorso : {"/", "/pannello.js", "/pannello.css", "/dati",
                                      "/risultati.csv", "/risultati.csv?excel=1"}) {
        const Risposta r = http(porta_pagina_, get(percorso));
        QCOMPARE(r.stato, 200);
        QVERIFY(!r.corpo.isEmpty());
        for (const QByteArray& segreto : {pwd_inizio, pwd_consegna, pwd_correzione, codice_client})
            QVERIFY2(!r.corpo.contains(segreto), percorso.constData());
    }
    // The absence of secrets would prove little on an empty page: here the data must really hold
    // the delivered student.
    const Risposta dati = http(porta_pagina_, get("/dati"));
    QVERIFY(dati.corpo.contains("\"Rossi Mario\""));
    QVERIFY(dati.intestazioni.contains("application/json"));
    const Risposta excel = http(porta_pagina_, get("/risultati.csv?excel=1"));
    // The Excel variant starts with the UTF-8 byte order mark and separates with semicolons, while
    // the plain CSV uses commas. The escape \xBF ends where it should only because "s" is not a
    // hexadecimal digit.
    QVERIFY(excel.corpo.startsWith("\xEF\xBB\xBFstudente;stato;"));
    // http() sends the path untouched, so the ".." reaches the server, where a browser would have
    // resolved it first.
    QCOMPARE(http(porta_pagina_, get("/../verifica.txt")).stato, 404);
    // The path exists but not for this method: 405, as opposed to the 404 of an unknown path.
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
    // Run alone, this test finds no results and makes the delivery itself. It does so only then,
    // because the bars and marks below count on one delivery by Rossi Mario.
    if (!http(porta_pagina_, get("/dati")).corpo.contains("Rossi Mario"))
        QVERIFY(consegna("Rossi Mario", 2, {{3, 1}}));

    prova::Cromo cromo;
    QString errore;
    QVERIFY2(cromo.avvia(QStringLiteral("http://127.0.0.1:%1/").arg(porta_pagina_), errore),
             qPrintable(errore));
    // Gives "state|mark" for a student's row, or an empty string while the row is missing, so it
    // can be polled. The name enters a JavaScript string in single quotes as it is, so it must
    // hold no quote or backslash.
    const auto riga = [&](const QString& nome) {
        return cromo
            .valuta(QStringLiteral("(() => { const r = [...document.querySelectorAll('#classe "
                                   "tbody tr')].find(t => t.dataset.nome === '%1'); return r ? "
                                   "r.dataset.stato + '|' + r.querySelector('.voto').textContent "
                                   ": ''; })()")
                        .arg(nome))
            .toString();
    };
    // Each bar becomes "question:wrong answers:width". Sorting makes the text independent of the
    // order in which the page shows the bars, so two readings can be compared.
    const auto barre = [&] {
        return cromo
            .valuta(QStringLiteral("[...document.querySelectorAll('.barra')].map(b => "
                                   "b.dataset.domanda + ':' + b.dataset.errate + ':' + "
                                   "b.style.width).sort().join(' ')"))
            .toString();
    };
    // Polled, since the rows depend on data the page fetches by itself. Two right out of three is
    // 6.67 out of ten, which the 0.5 step given to the server turns into 6,5.
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Rossi Mario")), QStringLiteral("consegnato|6,5"),
                              20000);
    QCOMPARE(riga(QStringLiteral("Verdi Luca")).section(QLatin1Char('|'), 0, 0),
             QStringLiteral("non consegnato"));
    const QString barre_prima = barre();
    QVERIFY2(barre_prima.contains(QStringLiteral("3:1:")), qPrintable(barre_prima));
    // A mark left in the page: it survives only if the page is never reloaded.
    cromo.valuta(QStringLiteral("window.segnoDellaProva = 42"));
    // Read before the next delivery, so that a higher count later shows the page refreshed in
    // between.
    const int aggiornamenti =
        cromo.valuta(QStringLiteral("Number(document.body.dataset.aggiornamenti)")).toInt();

    QVERIFY(consegna("Bianchi Anna", 1, {{1, 2}, {2, 1}}));
    // One right out of three is 3.33, brought to 3,5 by the same step.
    QTRY_COMPARE_WITH_TIMEOUT(riga(QStringLiteral("Bianchi Anna")),
                              QStringLiteral("consegnato|3,5"), 20000);
    QCOMPARE(cromo.valuta(QStringLiteral("window.segnoDellaProva")).toInt(), 42);
    QVERIFY(cromo.valuta(QStringLiteral("Number(document.body.dataset.aggiornamenti)")).toInt() >
            aggiornamenti);
    const QString barre_dopo = barre();
    // Question 3 still has one wrong answer, but now out of two deliveries: the widths must follow
    // the deliveries, not just the errors.
    QVERIFY2(barre_dopo != barre_prima, qPrintable(barre_dopo));
    // One wrong answer among two deliveries: 1/2 is 50%, for this question and the next.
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
    // Written in the directory the test runs from, not in the temporary one, so the image remains
    // after the run.
    const QString file = QDir::current().filePath(QStringLiteral("pannello-browser.png"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png);
    qInfo("schermata della pagina: %s", qPrintable(file));
}

// Must hold: served beyond the loopback (--panel 0.0.0.0:PORT) and opened with the address that
// serve prints, the page loads its script, style and data with the token and shows what the server
// knows: the "da verificare" flags and the wrong answers with their text. Only 127.0.0.1 is used.
void TestPannello::la_pagina_oltre_il_loopback()
{
    if (prova::Cromo::eseguibile().isEmpty())
        QSKIP("chromium non installato: la prova della pagina nel browser NON è stata eseguita "
              "(bash scripts/dipendenze.sh lo installa)");
    // A server of its own with its own results file: the count of deliveries starts from zero,
    // whatever the shared server has received.
    QProcess server;
    QByteArray log;
    quint16 porta_risultati = 0;
    QString indirizzo;
    // A failed QVERIFY returns from the function at once, so stopping the server is left to a
    // guard. It is declared after the variables it refers to, and therefore runs before they are
    // destroyed.
    const auto fine = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(10000)) server.kill();
    });
    QVERIFY2(avvia_serve(server, log, cartella_.path(),
                         {QStringLiteral("--results"), QStringLiteral("oltre.sqlite"),
                          QStringLiteral("--panel"), QStringLiteral("0.0.0.0:0")},
                         porta_risultati, indirizzo),
             log.constData());
    // A slash, 32 hexadecimal digits and a slash: 34 characters.
    QVERIFY2(QUrl(indirizzo).path().size() == 34, qPrintable(indirizzo)); // /TOKEN/
    // The name box's sample left as it was, one wrong answer: question 2, "Sì".
    const bool consegnato = consegna("ROSSI MARIO", 2, {{2, 1}}, porta_risultati);
    QVERIFY(consegnato);
    // The test's identity is kept beside the results for import, for the owner alone.
    QFile ricordo(cartella_.filePath(QStringLiteral("oltre.sqlite.verifiche")));
    QVERIFY(ricordo.open(QIODevice::ReadOnly));
    // Neither the group nor others may read the file; the test only looks at the read permissions.
    QVERIFY(!(ricordo.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    const QByteArray ricordato = ricordo.readAll();
    for (const QByteArray& segreto : {pwd_inizio, pwd_consegna, pwd_correzione})
        QVERIFY(!ricordato.contains(segreto));

    prova::Cromo cromo;
    QString errore;
    QVERIFY2(cromo.avvia(indirizzo, errore), qPrintable(errore));
    // The selector ends up in a JavaScript string in single quotes, so attribute values in it are
    // written with double quotes, as for data-domanda below.
    const auto testo = [&](const QString& selettore) {
        return cromo
            .valuta(QStringLiteral("(() => { const e = document.querySelector('%1'); return e ? "
                                   "e.textContent : ''; })()")
                        .arg(selettore))
            .toString();
    };
    // This text appears once data has come back, so it shows that the page's own request was
    // accepted and not only the first load.
    QTRY_VERIFY_WITH_TIMEOUT(testo(QStringLiteral("#stato-pagina")).startsWith("Aggiornato"),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(testo(QStringLiteral("#classe tr.da-verificare .verifica"))
                                 .contains(QStringLiteral("nome di esempio non cambiato")),
                             20000);
    // The name was delivered in capitals, yet it counts as one of the three students in the list.
    QVERIFY(testo(QStringLiteral("#titolo-classe"))
                .contains(QStringLiteral("Classe: 1 consegna su 3 studenti")));
    const QString domanda = testo(QStringLiteral(".domanda[data-domanda=\"2\"] .dettagli"));
    // The detail reads as option number, its text, and how many chose it: option 1, «Sì», once.
    QVERIFY2(domanda.contains(QStringLiteral("1 errata")) &&
                 domanda.contains(QStringLiteral("1 «Sì»: 1")),
             qPrintable(domanda));
    // The style applied, and the CSV link works from where the page is.
    QCOMPARE(cromo
                 .valuta(QStringLiteral("getComputedStyle(document.querySelector('header'))."
                                        "display"))
                 .toString(),
             QStringLiteral("flex"));
    // The request is synchronous (false) so that a single expression can return its outcome. The
    // href is read already resolved against the page's address. The first 18 characters are
    // exactly "200 studente,stato", enough to check the status and the comma-separated heading.
    QCOMPARE(cromo
                 .valuta(QStringLiteral("(() => { const x = new XMLHttpRequest(); x.open('GET', "
                                        "document.getElementById('csv').href, false); x.send(); "
                                        "return x.status + ' ' + x.responseText.split('\\n')[0]; "
                                        "})()"))
                 .toString()
                 .left(18),
             QStringLiteral("200 studente,stato"));

    const QByteArray png = cromo.schermata();
    QVERIFY(png.startsWith("\x89PNG"));
    const QString file = QDir::current().filePath(QStringLiteral("pannello-oltre-loopback.png"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png);
    qInfo("schermata della pagina: %s", qPrintable(file));
}

void TestPannello::token_data()
{
    QTest::addColumn<QByteArray>("richiesta");
    QTest::addColumn<int>("stato");
    // Looked for in the body only when the expected status is 200; for 403 and 303 token() makes
    // other checks and this value is not used.
    QTest::addColumn<QByteArray>("contiene");
    const QByteArray nome = "Rossi Mario";
    QTest::newRow("senza token") << get("/dati") << 403 << nome;
    QTest::newRow("senza token, pagina") << get("/") << 403 << nome;
    QTest::newRow("senza token, script") << get("/pannello.js") << 403 << nome;
    QTest::newRow("token sbagliato") << get("/dati?token=abcdef") << 403 << nome;
    // Same length as the right token and different only in the case of the last letter: the
    // comparison must be exact.
    QTest::newRow("token quasi giusto") << get("/dati?token=0123456789abcdeF") << 403 << nome;
    QTest::newRow("token nell'URL") << get("/dati?token=0123456789abcdef") << 200 << nome;
    QTest::newRow("token nell'intestazione")
        << get("/dati", "X-Quadrivo-Token: 0123456789abcdef\r\n") << 200 << nome;
    QTest::newRow("csv con token") << get("/risultati.csv?token=0123456789abcdef") << 200 << nome;
    // The page lives under /TOKEN/, so that its relative requests carry the token.
    QTest::newRow("token nel percorso") << get("/0123456789abcdef/dati") << 200 << nome;
    // The script asks for 'dati' with a relative address, which from /TOKEN/ becomes /TOKEN/dati
    // and so keeps the token.
    QTest::newRow("script nel percorso")
        << get("/0123456789abcdef/pannello.js") << 200 << QByteArray("fetch('dati'");
    QTest::newRow("pagina nel percorso")
        << get("/0123456789abcdef/") << 200 << QByteArray("pannello.css");
    QTest::newRow("percorso quasi giusto") << get("/0123456789abcdeF/dati") << 403 << nome;
    // Fifteen characters instead of sixteen: a correct beginning is not enough.
    QTest::newRow("percorso più corto") << get("/0123456789abcde/dati") << 403 << nome;
    QTest::newRow("pagina con ?token= portata nel percorso")
        << get("/?token=0123456789abcdef") << 303 << QByteArray();
    // Without the final slash a browser would resolve 'dati' to /dati and lose the token, hence
    // the redirect to the address that has it.
    QTest::newRow("percorso senza barra finale") << get("/0123456789abcdef") << 303 << QByteArray();
}

void TestPannello::token()
{
    QFETCH(QByteArray, richiesta);
    QFETCH(int, stato);
    QFETCH(QByteArray, contiene);
    ConfigurazionePannello c;
    c.token = QStringLiteral("0123456789abcdef");
    // Stands in for the results file: one student, one right answer out of two, the same for every
    // row of the table.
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
    // Port 0 here means the page could not start listening.
    QVERIFY(porta != 0);
    // http() waits with QTest::qWaitFor, which keeps the event loop running, so a page living in
    // this same thread can answer meanwhile.
    const Risposta r = http(porta, richiesta);
    QCOMPARE(r.stato, stato);
    if (stato == 403) {
        // A refusal carries no body at all, which is stricter than checking that the student's
        // name is absent.
        QVERIFY(r.corpo.isEmpty());
    } else if (stato == 303) {
        // The leading CRLF makes the match start at the beginning of a header line. The target is
        // the token's own directory, slash included.
        QVERIFY2(r.intestazioni.contains("\r\nLocation: /0123456789abcdef/"),
                 r.intestazioni.constData());
    } else {
        QVERIFY2(r.corpo.contains(contiene), r.corpo.left(300).constData());
    }
}

void TestPannello::richieste_limitate()
{
    ConfigurazionePannello c;
    // Short, so that the silent request below is cut off quickly.
    c.attesa_ms = 400;
    c.massimo_byte = 4096;
    // Reports success and adds nothing: only the handling of requests matters here, not the data.
    c.carica = [](DatiRaccolti&, QString&) { return true; };
    Pannello p(c);
    const quint16 porta = p.ascolta();
    QVERIFY(porta != 0);

    // Too big: cut off without an answer.
    const Risposta grande =
        http(porta, "GET /dati HTTP/1.1\r\nHost: x\r\nX-Riempitivo: " + QByteArray(20000, 'a') +
                        "\r\n\r\n");
    // The header filler alone is 20000 bytes against a limit of 4096. Closed with status 0 means
    // that not even an error answer was sent.
    QVERIFY(grande.chiusa);
    QCOMPARE(grande.stato, 0);

    // Silent, or too slow to finish the request: cut off by the page's side after its wait,
    // long before this client would give up.
    const Risposta muta = http(porta, "GET /dati HTTP/1.1\r\n", 30000);
    QVERIFY(muta.chiusa);
    QCOMPARE(muta.stato, 0);

    // Within the bounds all is answered, also twice on one connection.
    QTcpSocket s;
    // http() opens a new connection each time, so the two requests on one connection need a socket
    // of their own.
    s.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(s.waitForConnected(5000));
    QByteArray dati;
    for (int i = 0; i < 2; ++i) {
        // No "Connection: close" this time: in HTTP/1.1 the connection then stays open for the
        // next request.
        s.write("GET /dati HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(QTest::qWaitFor(
            [&] {
                dati += s.readAll();
                // `dati` keeps both answers, so the count must exceed `i`: one on the first pass,
                // two on the second. Without the count, the second pass would end at once on the
                // closing brace of the first answer.
                return dati.count("HTTP/1.1 200") > i && dati.endsWith("}");
            },
            5000));
    }
}

// No graphical application is needed, since the browser is a separate program. The .moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPannello)
#include "test_pannello.moc"
