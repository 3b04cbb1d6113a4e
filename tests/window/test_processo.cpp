// The real client executable, as an administrator or a terminal meets it: signals that ask it to
// end, and a settings file it cannot use, with and without a screen.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {

// Whether the process has its own handler for each of the signals (Linux: /proc).
bool intercetta(qint64 pid, const QList<int>& segnali)
{
    QFile stato(QStringLiteral("/proc/%1/status").arg(pid));
    if (!stato.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& riga : stato.readAll().split('\n')) {
        if (!riga.startsWith("SigCgt:")) continue;
        const quint64 maschera = riga.mid(7).trimmed().toULongLong(nullptr, 16);
        for (int s : segnali)
            if (!(maschera & (quint64(1) << (s - 1)))) return false;
        return true;
    }
    return false;
}

} // namespace

class TestProcesso : public QObject
{
    Q_OBJECT

  private slots:
    void segnali_rifiutati();
    void impostazioni_errate_data();
    void impostazioni_errate();

  private:
    QTemporaryDir cartella_;
};

// Must hold: TERM, HUP and INT are refused while the program runs, each with one line on
// standard error; KILL still ends it.
void TestProcesso::segnali_rifiutati()
{
#ifndef Q_OS_LINUX
    QSKIP("signals and /proc are Linux matters");
#else
    QVERIFY(cartella_.isValid());
    const QString dir = cartella_.filePath(QStringLiteral("segnali"));
    QVERIFY(QDir().mkpath(dir));
    QProcess client;
    client.setWorkingDirectory(dir);
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(ambiente);
    client.start(QStringLiteral(PROGRAMMA_CLIENT), {});
    QVERIFY(client.waitForStarted(20000));
    const qint64 pid = client.processId();
    QTRY_VERIFY_WITH_TIMEOUT(intercetta(pid, {SIGTERM, SIGHUP, SIGINT}), 30000);

    // The program's own lines; Qt may add notes of its own.
    QByteArray errore;
    const auto righe = [&] {
        errore += client.readAllStandardError();
        QByteArrayList proprie;
        for (const QByteArray& r : errore.split('\n'))
            if (r.startsWith("quadrivo:")) proprie << r;
        return proprie;
    };
    const QList<QPair<int, QByteArray>> segnali = {
        {SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {SIGINT, "INT"}};
    for (int k = 0; k < segnali.size(); ++k) {
        QCOMPARE(::kill(pid_t(pid), segnali[k].first), 0);
        QTRY_VERIFY_WITH_TIMEOUT(righe().size() == k + 1, 10000);
        QVERIFY2(righe().at(k).contains("segnale " + segnali[k].second + " ignorato"),
                 errore.constData());
        QVERIFY(!client.waitForFinished(300));
        QCOMPARE(client.state(), QProcess::Running);
    }
    QCOMPARE(righe().size(), 3);

    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QVERIFY(client.waitForFinished(10000));
    QCOMPARE(client.exitStatus(), QProcess::CrashExit);
#endif
}

void TestProcesso::impostazioni_errate_data()
{
    QTest::addColumn<QStringList>("togli");
    QTest::addColumn<QStringList>("metti"); // NAME=value

    const QStringList schermo = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                 QStringLiteral("QT_QPA_PLATFORM")};
    QTest::newRow("senza schermo") << schermo << QStringList{};
    QTest::newRow("schermo fuori dallo schermo")
        << schermo << QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    QTest::newRow("schermo irraggiungibile")
        << schermo << QStringList{QStringLiteral("DISPLAY=:987")};
}

// Must hold: a settings file the client cannot use is reported on standard error, never with
// the access code in it, and the program ends with a non-zero code at once, with or without a
// screen to show a dialog on.
void TestProcesso::impostazioni_errate()
{
    QFETCH(QStringList, togli);
    QFETCH(QStringList, metti);
#ifndef Q_OS_LINUX
    // Display variables are a Linux matter: elsewhere the screen is always there, so the client
    // shows its dialog and waits for the reader.
    if (!metti.join(u' ').contains(QStringLiteral("QT_QPA_PLATFORM")))
        QSKIP("a screen is always there: the dialog waits for the reader");
#endif

    QVERIFY(cartella_.isValid());
    const QString dir = cartella_.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    QFile ini(dir + QStringLiteral("/quadrivo.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("; aula 3\ncodice_client qv7k2m9x4p\n");
    ini.close();

    QProcess client;
    client.setWorkingDirectory(dir);
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    for (const QString& t : togli)
        ambiente.remove(t);
    for (const QString& m : metti)
        ambiente.insert(m.section(u'=', 0, 0), m.section(u'=', 1));
    client.setProcessEnvironment(ambiente);
    client.start(QStringLiteral(PROGRAMMA_CLIENT), {});
    QVERIFY(client.waitForStarted(20000));
    QVERIFY2(client.waitForFinished(30000), "the client did not end");
    const QByteArray errore = client.readAllStandardError();
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
    QVERIFY2(errore.contains("quadrivo.ini, riga 2"), errore.constData());
    QVERIFY2(!errore.contains("qv7k2m9x4p"), errore.constData());
}

QTEST_GUILESS_MAIN(TestProcesso)
#include "test_processo.moc"
