#include "support/finti.h"
#include "window/quizz.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The window's members use the start values of the settings, not the defaults.
class TestCriptoQuizz : public QObject
{
    Q_OBJECT

  private slots:
    void cripto_in_posto_con_la_chiave_del_testo();
    void criptofile_con_la_chiave_dei_file();
};

namespace {
Impostazioni chiavi()
{
    Impostazioni i;
    i.chiave_iniziale_testo = 3;
    i.chiave_iniziale_file = 5;
    return i;
}
} // namespace

void TestCriptoQuizz::cripto_in_posto_con_la_chiave_del_testo()
{
    ServiziFinti finti;
    quizz q(finti.servizi(), chiavi());
    Testo buffer("\x03\x02\x01\x03");
    const Testo chiaro = buffer;
    const Testo risultato = q.cripto(buffer);
    QCOMPARE(buffer, Testo(4, '\0'));
    QCOMPARE(risultato, buffer);
    QCOMPARE(chiaro, Testo("\x03\x02\x01\x03")); // a copy kept by the caller stays plain
}

void TestCriptoQuizz::criptofile_con_la_chiave_dei_file()
{
    ServiziFinti finti;
    quizz q(finti.servizi(), chiavi());
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("_foto.jpg"));
    {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Testo(3, '\0'));
    }
    q.criptofile(p);
    QFile f(p);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), Testo("\x04\x03\x00", 3));
}

QTEST_MAIN(TestCriptoQuizz)
#include "test_cripto_quizz.moc"
