// The program's command line: the usage and every --help written from the table of commands, and
// `serve` checking what it can before the first password, then each password as it is typed.
// The real program is driven, its passwords on a terminal of its own (a pty) or on a pipe.

#include "questionario_prova.h"

#include "server/comandi/comandi.h"
#include "server/comandi/comando.h"
#include "server/comandi/opzioni.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Runs the server executable named by QUADRIVO_SERVER as a child process and checks its exit code
// and what it prints. initTestCase first writes the sample files into one temporary directory,
// which is also the child's working directory, so the tests can pass bare file names. Most tests
// go through esegui, which hands over the input in one go and collects the exit code and both
// streams at the end; the terminal test runs its own QProcess because it must answer prompts as
// they appear. Methods ending in _data supply the rows on which Qt Test runs the method of the
// same name. The command table and the Italian messages are read in this process, from the linked
// server code.
class TestComandi : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void uso_con_ogni_comando();
    void aiuto_di_ogni_comando_data();
    void aiuto_di_ogni_comando();
    void prima_delle_password_data();
    void prima_delle_password();
    void password_lunga_al_terminale();
    void password_lunga_senza_terminale();
    void messaggi_di_sistema_in_italiano();

  private:
    // The result of one run. codice stays -1 when the program did not start, ran out of time or
    // crashed, so a test that expects 0, 1 or 2 fails in those cases too.
    struct Uscita
    {
        int codice = -1;
        QByteArray out, err;
    };
    Uscita esegui(const QStringList& argomenti, const QByteArray& ingresso = {});
    // The test process does not change its own working directory, so it needs the full path where
    // the child can use the bare name.
    QString percorso(const QString& nome) const { return cartella_.filePath(nome); }

    // Shared by the tests of this class, so a file left by one is still there for the next. For
    // this reason the runs that get as far as the passwords name their own database
    // (terminale.sqlite, tubo.sqlite), and prima_delle_password removes results.sqlite before each
    // row.
    QTemporaryDir cartella_;
};

namespace {

// A valid bank of two questions, so that a failed start with it comes from the options or the
// passwords and not from the questions.
const QByteArray banca = "::D1:: Quanto fa 2+2? {=4 ~3 ~5}\n\n"
                         "::D2:: La capitale d'Italia è Milano? {~Sì =No}\n";

bool scrivi(const QString& percorso, const QByteArray& contenuto)
{
    // The file is flushed and closed when f goes out of scope, so the child finds it complete.
    // WriteOnly replaces any earlier content.
    QFile f(percorso);
    return f.open(QIODevice::WriteOnly) && f.write(contenuto) == contenuto.size();
}

// A port of 127.0.0.1 that was free a moment ago.
quint16 porta_libera()
{
    // Port 0 lets the system choose. The destructor of s gives the port back on return, so that
    // the child can bind it; 0 is returned if listening failed.
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

// What follows "Opzioni:" in a command's help: each option's names and whether it takes a value.
QList<QPair<QString, bool>> opzioni_dell_aiuto(const QString& aiuto)
{
    QList<QPair<QString, bool>> opzioni;
    // The usage above this heading names options as well; starting from the heading keeps the
    // search on the list.
    const QString elenco = aiuto.mid(aiuto.indexOf(QStringLiteral("\nOpzioni:\n")));
    // A row is two spaces, an optional short name, the long name and an optional value, then a gap
    // of two spaces or the end of the line. For example "  -o, --output FILE  testo" captures
    // "--output" in group 2 and " FILE" in group 3. The double space is what separates a value
    // from the description, so the help must keep that gap.
    static const QRegularExpression riga(
        QStringLiteral("^  (-\\w, )?(--[\\w-]+)( [A-Z|a-z:=_]+)?(  |\\n|$)"),
        QRegularExpression::MultilineOption);
    for (auto m = riga.globalMatch(elenco); m.hasNext();) {
        const auto r = m.next();
        // Group 3 is empty when the option has no value, which makes the second member false.
        opzioni.append({r.captured(2), !r.captured(3).isEmpty()});
    }
    return opzioni;
}

} // namespace

// Runs the program once, from start to end, with its standard input on a pipe. The wait for the
// end also gathers both output streams, so the child does not block on a full pipe. After 60
// seconds it is killed and the result keeps codice -1 and empty streams.
TestComandi::Uscita TestComandi::esegui(const QStringList& argomenti, const QByteArray& ingresso)
{
    QProcess p;
    p.setWorkingDirectory(cartella_.path());
    p.start(QStringLiteral(QUADRIVO_SERVER), argomenti);
    Uscita u;
    if (!p.waitForStarted(10000)) return u;
    p.write(ingresso);
    // The child sees the end of its input after the last line of ingresso; with the pipe left
    // open, a program that reads one line more would wait until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        // The second wait lets QProcess collect the killed child before p is destroyed.
        p.kill();
        p.waitForFinished(10000);
        return u;
    }
    // exitCode() has a meaning only after a normal exit, so a crash is turned into -1.
    u.codice = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    u.out = p.readAllStandardOutput();
    u.err = p.readAllStandardError();
    return u;
}

// Qt Test calls this once before the other slots, and skips them if a check here fails.
void TestComandi::initTestCase()
{
    QVERIFY(cartella_.isValid());
    QVERIFY(scrivi(percorso(QStringLiteral("verifica.gift")), banca));
    QVERIFY(scrivi(percorso(QStringLiteral("verifica.txt")),
                   prova::testata() + prova::domanda("Domanda 1", {"Prima"}, {"a", "b"}, "1")));
    QVERIFY(scrivi(percorso(QStringLiteral("elenco.txt")), "Rossi Mario\nVerdi Luca\n"));
    // The second question has two wrong answers and no "=" one: this is the error that the row
    // "banca con un errore" relies on.
    QVERIFY(scrivi(percorso(QStringLiteral("rotta.gift")),
                   "::D1:: Quanto fa 2+2? {=4 ~3 ~5}\n\n::D2:: Nessuna giusta {~a ~b}\n"));
}

// Must hold: the usage names every command of the table with its line, and the formats of a bank
// (Moodle XML among them) once, from their one list.
void TestComandi::uso_con_ogni_comando()
{
    const Uscita u = esegui({QStringLiteral("--help")});
    QCOMPARE(u.codice, 0);
    const QString uso = QString::fromUtf8(u.out);
    const QList<comando::Comando>& tabella = tabella_comandi();
    // The count is fixed on purpose beside the loop: a new command has to change this number, and
    // it also needs its own row in aiuto_di_ogni_comando_data, which is not built from the table.
    QCOMPARE(tabella.size(), 10);
    for (const comando::Comando& c : tabella) {
        // The space after the name stops a command from being matched by a longer one that begins
        // in the same way.
        QVERIFY2(uso.contains(QStringLiteral("\n  quadrivo-server %1 ").arg(c.nome)),
                 qPrintable(c.nome));
        // The list pads names into a column, hence one or more spaces. Name and description are
        // escaped because characters such as brackets or dots would otherwise act as part of the
        // pattern.
        QVERIFY2(
            uso.contains(QRegularExpression(QStringLiteral("\n%1 +%2\n")
                                                .arg(QRegularExpression::escape(c.nome),
                                                     QRegularExpression::escape(c.descrizione)))),
            qPrintable(c.nome));
    }
    QVERIFY(uso.contains(QStringLiteral("file GIFT, Aiken, CSV o Moodle XML")));

    // A near miss of "serve" must not be taken as that command: it ends with code 2, and the usage
    // follows the message on the error stream.
    const Uscita sconosciuto = esegui({QStringLiteral("servi")});
    QCOMPARE(sconosciuto.codice, 2);
    QVERIFY(sconosciuto.err.startsWith("quadrivo-server: comando sconosciuto: servi\n\nUso:\n"));
}

void TestComandi::aiuto_di_ogni_comando_data()
{
    QTest::addColumn<QString>("comando");
    // Pieces of text that the command's help must contain. Some stop at an open "[", as in
    // "convert BANCA -o QUESTIONARIO [": they fix the order of the required arguments and leave
    // the optional ones after them free to change.
    QTest::addColumn<QStringList>("frammenti");
    // The bank's formats used to be missing from the usage of convert (xml) and import.
    const QString formato = QStringLiteral("--format gift|aiken|csv|xml");
    QTest::newRow("serve") << "serve"
                           << QStringList{QStringLiteral("[--class FILE]"),
                                          QStringLiteral("[--panel INDIRIZZO:PORTA]"), formato,
                                          QStringLiteral("Moodle XML")};
    QTest::newRow("check") << "check" << QStringList{formato, QStringLiteral("Moodle XML")};
    QTest::newRow("pack-media") << "pack-media"
                                << QStringList{QStringLiteral("CARTELLA_ORIGINALI CARTELLA_MEDIA")};
    QTest::newRow("results") << "results"
                             << QStringList{QStringLiteral("[--assign DIGITATO=STUDENTE]"),
                                            QStringLiteral("PGPASSWORD")};
    QTest::newRow("backup") << "backup" << QStringList{QStringLiteral("backup COPIA [--results")};
    QTest::newRow("forward") << "forward"
                             << QStringList{QStringLiteral(
                                    "forward --central CONNESSIONE --room AULA [--results")};
    QTest::newRow("import") << "import" << QStringList{formato, QStringLiteral("Moodle XML")};
    QTest::newRow("convert") << "convert"
                             << QStringList{QStringLiteral("convert BANCA -o QUESTIONARIO ["),
                                            formato, QStringLiteral("Moodle XML")};
    QTest::newRow("export") << "export"
                            << QStringList{QStringLiteral("QUESTIONARIO --gift|--csv|--xml [")};
    QTest::newRow("docente") << "docente"
                             << QStringList{QStringLiteral("docente [CARTELLA] ["),
                                            QStringLiteral("--panel INDIRIZZO:PORTA")};
}

// Must hold: each command's --help is its own, lists its options with their values, and every
// option it lists is one the command takes (the parser and the help read the same entry).
void TestComandi::aiuto_di_ogni_comando()
{
    QFETCH(QString, comando);
    QFETCH(QStringList, frammenti);
    const Uscita u = esegui({comando, QStringLiteral("--help")});
    QCOMPARE(u.codice, 0);
    const QString aiuto = QString::fromUtf8(u.out);
    QVERIFY2(aiuto.startsWith(QStringLiteral("Uso: quadrivo-server %1 ").arg(comando)),
             qPrintable(aiuto));
    for (const QString& f : std::as_const(frammenti))
        QVERIFY2(aiuto.contains(f), qPrintable(f + QStringLiteral(" in\n") + aiuto));
    const auto opzioni = opzioni_dell_aiuto(aiuto);
    // An empty list would let the loop below pass without checking anything, for instance if the
    // layout of the help no longer fitted the pattern.
    QVERIFY2(opzioni.size() >= 2, qPrintable(aiuto));
    // The usage is the part of the help before the first blank line. --output is excused from it
    // because convert shows that option there as -o.
    for (const auto& [nome, valore] : opzioni) {
        // Named in the usage line too.
        QVERIFY2(aiuto.left(aiuto.indexOf(QStringLiteral("\n\n"))).contains(nome) ||
                     nome == QStringLiteral("--help") || nome == QStringLiteral("--output"),
                 qPrintable(nome));
        // Builds for example "serve --class 1 --help". The "1" is just a placeholder for options
        // that take a value; exit code 0 shows that the option was accepted.
        QStringList argomenti{comando, nome};
        if (valore) argomenti.append(QStringLiteral("1"));
        const Uscita accettata = esegui(argomenti + QStringList{QStringLiteral("--help")});
        QVERIFY2(accettata.codice == 0, qPrintable(nome + QLatin1Char(' ') + accettata.err));
    }
}

void TestComandi::prima_delle_password_data()
{
    // Two conventions are resolved in prima_delle_password: a list of one element is the
    // questionnaire to use in place of verifica.gift, and "*" stands for a port already in use.
    // messaggio may be a fragment, since it is searched for within the error text.
    QTest::addColumn<QStringList>("opzioni");
    QTest::addColumn<int>("codice");
    QTest::addColumn<QString>("messaggio");
    QTest::newRow("elenco della classe mancante")
        << QStringList{QStringLiteral("--class"), QStringLiteral("3A.txt")} << 1
        << "quadrivo-server: non riesco a leggere l'elenco della classe 3A.txt: il file o la "
           "cartella non esiste\n";
    QTest::newRow("impostazioni mancanti")
        << QStringList{QStringLiteral("--settings"), QStringLiteral("scuola.ini")} << 2
        << "quadrivo-server: scuola.ini: il file delle impostazioni non esiste\n";
    QTest::newRow("cartella dei risultati mancante")
        << QStringList{QStringLiteral("--results"), QStringLiteral("manca/r.sqlite")} << 1
        << "la cartella";
    QTest::newRow("pagina mal scritta")
        << QStringList{QStringLiteral("--panel"), QStringLiteral("otto")} << 1
        << "quadrivo-server: --panel vuole [INDIRIZZO:]PORTA, per esempio --panel 8080\n";
    // The password has 20 letters against a limit of 12. Given as an option it ends with code 2
    // and the message names the option; password_lunga_senza_terminale expects code 1 for the same
    // password on a pipe.
    QTest::newRow("password lunga come opzione")
        << QStringList{QStringLiteral("--start-password"), QStringLiteral("abcdefghijklmnopqrst")}
        << 2
        << "quadrivo-server serve: --start-password: la password di partenza ha 20 caratteri: al "
           "massimo 12\n";
    QTest::newRow("porta occupata")
        << QStringList{QStringLiteral("--port"), QStringLiteral("*")} << 1 << "è già in uso";
    QTest::newRow("banca con un errore")
        << QStringList{QStringLiteral("rotta.gift")} << 1
        << "quadrivo-server: il questionario ha errori: correggili e riavvia\n";
}

// Must hold: what serve can check, it checks before the first password; the teacher reads why
// in Italian, nothing listens and no password has been asked.
void TestComandi::prima_delle_password()
{
    QFETCH(QStringList, opzioni);
    QFETCH(int, codice);
    QFETCH(QString, messaggio);
    QFile::remove(percorso(QStringLiteral("results.sqlite"))); // a row that failed may leave one
    // Must stay alive until the child has ended, because the row "porta occupata" needs its port
    // to be taken during the whole run.
    QTcpServer occupata;
    QVERIFY(occupata.listen(QHostAddress::LocalHost, 0));
    QString questionario = QStringLiteral("verifica.gift");
    // For {"rotta.gift"} this leaves opzioni empty, and the port is then added below as for the
    // other rows.
    if (opzioni.size() == 1) questionario = opzioni.takeFirst();
    const qsizetype stella = opzioni.indexOf(QStringLiteral("*"));
    if (stella >= 0) opzioni[stella] = QString::number(occupata.serverPort());
    // A row that is not about the port gets a free one, so that a port in use cannot be the cause
    // of its failure.
    if (!opzioni.contains(QStringLiteral("--port")))
        opzioni += {QStringLiteral("--port"), QString::number(porta_libera())};
    // Passwords are on the pipe although none should be read; a start that went on to ask for them
    // would be found out by the prompt in its error text.
    const Uscita u = esegui(QStringList{QStringLiteral("serve"), questionario,
                                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1")} +
                                opzioni,
                            "inizio\ninizio\nconsegna\nconsegna\ncorreggi\ncorreggi\n");
    const QString errore = QString::fromUtf8(u.err);
    QCOMPARE(u.codice, codice);
    QVERIFY2(errore.contains(messaggio), qPrintable(errore));
    // The comparison is case-sensitive: the prompts begin with "Password", while the expected
    // messages write "password" in lower case.
    QVERIFY2(!errore.contains(QStringLiteral("Password")), qPrintable(errore));
    QVERIFY2(!errore.contains(QStringLiteral("in ascolto")), qPrintable(errore));
    // "No such" begins the system's English text for a missing file, which must not reach the
    // teacher untranslated.
    QVERIFY2(!errore.contains(QStringLiteral("No such")), qPrintable(errore));
    // The refused start must not leave a database behind either.
    QVERIFY(!QFile::exists(percorso(QStringLiteral("results.sqlite"))));
}

// Must hold: at the terminal a password too long is refused as soon as it is typed, with the
// name its prompt gives it, and asked again at once; the next password is asked only after it.
void TestComandi::password_lunga_al_terminale()
{
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test itself.
    // grantpt and unlockpt must come before the other side is opened by the child.
    const int padrone = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(padrone >= 0);
    QVERIFY(::grantpt(padrone) == 0 && ::unlockpt(padrone) == 0);
    // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
    const QString schiavo = QString::fromLocal8Bit(::ptsname(padrone));
    // Whatever the terminal echoes is read and dropped, so that it never fills.
    const auto scarta = [padrone] {
        char b[256];
        ::fcntl(padrone, F_SETFL, ::fcntl(padrone, F_GETFL) | O_NONBLOCK);
        // In non-blocking mode read returns -1 when nothing is left, which ends the loop; in
        // blocking mode it would hang here. The mode stays set on padrone, so it applies to the
        // writes of digita as well.
        while (::read(padrone, b, sizeof b) > 0) {
        }
    };

    QProcess server;
    server.setWorkingDirectory(cartella_.path());
    // Standard input is a real terminal for the child, while standard error stays on a pipe, where
    // the test reads the prompts.
    server.setStandardInputFile(schiavo);
    QByteArray log;
    // Runs when events are processed, which happens inside the waits of attendi; log therefore
    // grows during those waits.
    QObject::connect(&server, &QProcess::readyReadStandardError, &server,
                     [&] { log += server.readAllStandardError(); });
    server.start(QStringLiteral(QUADRIVO_SERVER),
                 {QStringLiteral("serve"), QStringLiteral("verifica.gift"),
                  QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("--results"),
                  QStringLiteral("terminale.sqlite")});
    QVERIFY(server.waitForStarted(10000));
    // Waits up to 20 seconds until testo has appeared volte times since the start of the program,
    // not since the last call. A prompt that comes back must therefore be awaited with a higher
    // count, as with 1, 2 and 3 for "Ripeti la password: ".
    const auto attendi = [&](const QByteArray& testo, int volte = 1) {
        return QTest::qWaitFor(
            [&] {
                scarta();
                return log.count(testo) >= volte;
            },
            20000);
    };
    // Writing on the master side is like typing on the keyboard; the newline in riga is the Enter
    // key. A short write gives false.
    const auto digita = [&](const QByteArray& riga) {
        return ::write(padrone, riga.constData(), size_t(riga.size())) == riga.size();
    };
    const QByteArray partenza = "Password di partenza (per iniziare il test): ";
    QVERIFY2(attendi(partenza), log.constData());
    QVERIFY(digita("abcdefghijklmnopqrst\n"));
    QVERIFY2(attendi(partenza, 2), log.constData());
    // The refusal may start on a new line or right behind the prompt, and both layouts are
    // accepted. In both, the same prompt must follow the message directly.
    QVERIFY2(log.contains(partenza +
                          "\nla password di partenza ha 20 caratteri: al massimo 12: riprova.\n" +
                          partenza) ||
                 log.contains(partenza +
                              "la password di partenza ha 20 caratteri: al massimo 12: riprova.\n" +
                              partenza),
             log.constData());
    // The second prompt is already in the log here, so a request to repeat the refused password,
    // or to type the next one, would have shown up before it.
    QVERIFY(!log.contains("Ripeti") && !log.contains("di consegna"));
    // Each password is typed twice. The first "Ripeti" belongs to "inizio" and the second to
    // "consegna", which is why the awaited count depends on pw.
    for (const QByteArray& pw : {QByteArray("inizio"), QByteArray("consegna")}) {
        QVERIFY(digita(pw + '\n'));
        QVERIFY2(attendi("Ripeti la password: ", pw == "inizio" ? 1 : 2), log.constData());
        QVERIFY(digita(pw + '\n'));
    }
    QVERIFY2(attendi("Password di correzione: "), log.constData());
    QVERIFY(digita("correggi\n"));
    QVERIFY2(attendi("Ripeti la password: ", 3), log.constData());
    QVERIFY(digita("correggi\n"));
    QVERIFY2(attendi("in ascolto su"), log.constData());
    QVERIFY(!log.contains("questionario ha errori"));
    // Once it is listening the server goes on running, so the test has to stop it.
    server.terminate();
    // The master side is closed after the server has ended; closing it earlier would hang up the
    // server's terminal.
    QVERIFY(server.waitForFinished(20000));
    ::close(padrone);
}

// Must hold: without a terminal (a script, a pipe) a refused password ends the start at once,
// before the next is asked, and the message is about the password, not the questionnaire.
void TestComandi::password_lunga_senza_terminale()
{
    // The lines after the long password would let a start that wrongly went on read the next ones,
    // and the checks below would then find their prompts.
    const Uscita u = esegui({QStringLiteral("serve"), QStringLiteral("verifica.gift"),
                             QStringLiteral("--port"), QString::number(porta_libera()),
                             QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("--results"), QStringLiteral("tubo.sqlite")},
                            "abcdefghijklmnopqrst\nconsegna\ncorreggi\n");
    const QString errore = QString::fromUtf8(u.err);
    QCOMPARE(u.codice, 1);
    // endsWith proves that nothing follows the refusal, neither a second attempt nor another
    // prompt. The prompt is printed even without a terminal, and the message comes on the same
    // line.
    QVERIFY2(errore.endsWith(QStringLiteral("Password di partenza (per iniziare il test): "
                                            "quadrivo-server: la password di partenza ha 20 "
                                            "caratteri: al massimo 12\n")),
             qPrintable(errore));
    QVERIFY(!errore.contains(QStringLiteral("di consegna")));
    QVERIFY(!errore.contains(QStringLiteral("questionario ha errori")));
    QVERIFY(!errore.contains(QStringLiteral("in ascolto")));
}

// Must hold: the system's own words for the common failures, as Qt gives them on this machine,
// reach the teacher in Italian.
void TestComandi::messaggi_di_sistema_in_italiano()
{
    // The failures are provoked for real instead of passing fixed English sentences, so the test
    // follows the wording of the system it runs on.
    QFile mancante(percorso(QStringLiteral("manca/niente.txt")));
    QVERIFY(!mancante.open(QIODevice::ReadOnly));
    QCOMPARE(comando::in_italiano(mancante.errorString()),
             QStringLiteral("il file o la cartella non esiste"));
    QFile cartella(cartella_.path());
    QVERIFY(!cartella.open(QIODevice::WriteOnly));
    QCOMPARE(comando::in_italiano(cartella.errorString()),
             QStringLiteral("è una cartella, non un file"));
    // prima must go on listening while seconda tries the same address and port.
    QTcpServer prima, seconda;
    QVERIFY(prima.listen(QHostAddress::LocalHost, 0));
    QVERIFY(!seconda.listen(QHostAddress::LocalHost, prima.serverPort()));
    QCOMPARE(comando::in_italiano(seconda.errorString()),
             QStringLiteral("l'indirizzo e la porta sono già in uso"));
}

// Provides a main with a QCoreApplication, enough for processes, sockets and events without a
// display. The .moc file is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestComandi)
#include "test_comandi.moc"
