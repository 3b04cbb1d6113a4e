#include "core/segnali_evento.h"

#include <QDir>
#include <QSet>
#include <QTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

class TestSegnaliEvento : public QObject
{
    Q_OBJECT

  private slots:
    void segnali_come_eventi_puliti();
};

void TestSegnaliEvento::segnali_come_eventi_puliti()
{
#ifdef Q_OS_UNIX
    // The sockets open now, by what the descriptor points at: a descriptor number may be
    // reused by the listing itself.
    const auto prese = [] {
        QSet<QByteArray> prese;
        for (const QString& fd :
             QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System)) {
            char dove[256] = {};
            const QByteArray link = QByteArray("/proc/self/fd/") + fd.toLatin1();
            const ssize_t n = ::readlink(link.constData(), dove, sizeof dove - 1);
            if (n > 0 && QByteArray(dove, n).startsWith("socket:"))
                prese.insert(fd.toLatin1() + ' ' + QByteArray(dove, n));
        }
        return prese;
    };
    const QSet<QByteArray> prima = prese();
    QObject genitore;
    QList<int> arrivati;
    QVERIFY(segnali_come_eventi(&genitore, {SIGUSR1}, [&](int n) { arrivati.append(n); }));
    const QSet<QByteArray> nuove = prese() - prima;
    QCOMPARE(nuove.size(), 2);
    for (const QByteArray& presa : nuove) {
        const int fd = presa.split(' ').at(0).toInt();
        QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        QVERIFY(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    }
    // The handler runs between any two instructions: errno must come back as it was.
    errno = EDOM;
    QCOMPARE(::raise(SIGUSR1), 0);
    QCOMPARE(errno, EDOM);
    QTRY_COMPARE_WITH_TIMEOUT(arrivati, QList<int>{SIGUSR1}, 5000);
    std::signal(SIGUSR1, SIG_DFL);
#else
    // Windows gives Ctrl+C and closing as console events, which a test program run by Wine
    // without a terminal never gets; the Windows stage sends the real server Ctrl+C instead
    // and checks that it stops cleanly.
    QSKIP("console events, not signals: checked on the real server by the Windows stage");
#endif
}

QTEST_GUILESS_MAIN(TestSegnaliEvento)
#include "test_segnali_evento.moc"
