// The log writer shared by the server and the central forwarding: a line goes to the function
// given exactly as it came, or to standard error after the local date and time. And the
// summaries that keep it short: an event once per address, kind and period, then a count.

#include "server/rete/registro.h"
#include "server/rete/registro_riassunto.h"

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
    void riassunto_data();
    void riassunto();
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

void TestRegistro::riassunto_data()
{
    // Each event "address kind"; the events written at once, and the period's summary.
    QTest::addColumn<int>("chiavi");
    QTest::addColumn<QStringList>("eventi");
    QTest::addColumn<QStringList>("scritti");
    QTest::addColumn<QStringList>("righe");

    const QString periodo = QStringLiteral("nell'ultimo minuto");
    QTest::newRow("una volta") << 10 << QStringList{"1.2.3.4 KILL"} << QStringList{"1.2.3.4 KILL"}
                               << QStringList{};
    QTest::newRow("due volte") << 10 << QStringList{"1.2.3.4 KILL", "1.2.3.4 KILL"}
                               << QStringList{"1.2.3.4 KILL"}
                               << QStringList{"1.2.3.4: ancora una volta \"KILL\" " + periodo};
    QTest::newRow("quattro volte, due tipi")
        << 10
        << QStringList{"1.2.3.4 KILL", "1.2.3.4 muta", "1.2.3.4 KILL", "1.2.3.4 KILL",
                       "1.2.3.4 KILL"}
        << QStringList{"1.2.3.4 KILL", "1.2.3.4 muta"}
        << QStringList{"1.2.3.4: altre 3 volte \"KILL\" " + periodo};
    QTest::newRow("un indirizzo di troppo")
        << 1 << QStringList{"1.2.3.4 KILL", "5.6.7.8 KILL"} << QStringList{"1.2.3.4 KILL"}
        << QStringList{"un altro evento da un altro indirizzo " + periodo};
    QTest::newRow("tre di troppo")
        << 1 << QStringList{"1.2.3.4 KILL", "5.6.7.8 KILL", "5.6.7.8 muta", "9.9.9.9 KILL"}
        << QStringList{"1.2.3.4 KILL"}
        << QStringList{"altri 3 eventi da altri indirizzi " + periodo};
}

void TestRegistro::riassunto()
{
    QFETCH(int, chiavi);
    QFETCH(QStringList, eventi);
    QFETCH(QStringList, scritti);
    QFETCH(QStringList, righe);
    RegistroRiassunto r(chiavi);
    for (int giro = 0; giro < 2; ++giro) {
        // The same again in the next period: the counts started from zero.
        QStringList fuori;
        for (const QString& e : std::as_const(eventi)) {
            const QStringList parti = e.split(QLatin1Char(' '));
            if (r.da_scrivere(parti[0], parti[1])) fuori.append(e);
        }
        QCOMPARE(fuori, scritti);
        QCOMPARE(r.chiudi_periodo(QStringLiteral("nell'ultimo minuto")), righe);
    }
}

QTEST_APPLESS_MAIN(TestRegistro)
#include "test_registro.moc"
