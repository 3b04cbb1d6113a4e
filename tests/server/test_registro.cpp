// The log writer shared by the server and the central forwarding: a line goes to the function
// given exactly as it came, or to standard error after the local date and time.

#include "server/rete/registro.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class TestRegistro : public QObject
{
    Q_OBJECT

  private slots:
    void alla_funzione();
    void su_standard_error();
};

namespace {

// Neither writer makes a line visible: whoever takes it from the network does.
const QString riga = QStringLiteral("risultato registrato: Citt\u00e0 C:\\aula\\3 (1.2.3.4) 7/9");

} // namespace

void TestRegistro::alla_funzione()
{
    QStringList righe;
    const Registro r([&righe](const QString& l) { righe.append(l); });
    r.scrivi(riga);
    r.scrivi(QString());
    QCOMPARE(righe, QStringList({riga, QString()}));
}

void TestRegistro::su_standard_error()
{
#ifdef Q_OS_UNIX
    QTemporaryFile file;
    QVERIFY(file.open());
    std::fflush(stderr);
    const int prima = ::dup(STDERR_FILENO);
    QVERIFY(prima >= 0);
    QVERIFY(::dup2(file.handle(), STDERR_FILENO) >= 0);
    const QDateTime da = QDateTime::currentDateTime();
    Registro().scrivi(riga);
    Registro().scrivi(QStringLiteral("seconda"));
    const QDateTime a = QDateTime::currentDateTime();
    std::fflush(stderr);
    ::dup2(prima, STDERR_FILENO);
    ::close(prima);
    file.seek(0);
    const QByteArray scritto = file.readAll();
    static const QRegularExpression forma(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) (.*)\n"
                       "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) seconda\n$"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = forma.match(QString::fromLocal8Bit(scritto));
    QVERIFY2(m.hasMatch(), scritto.constData());
    QCOMPARE(scritto.mid(20, riga.toLocal8Bit().size()), riga.toLocal8Bit());
    const QDateTime quando =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(quando.isValid());
    // The time of the writing, to the second.
    QVERIFY(quando.secsTo(da) <= 0 && quando <= a);
#else
    QSKIP("standard error is redirected through POSIX descriptors");
#endif
}

QTEST_APPLESS_MAIN(TestRegistro)
#include "test_registro.moc"
