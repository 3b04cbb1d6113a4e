// The statuses that come in datagrams, without a socket: each datagram unscrambled on its own,
// judged whole, and counted against its address's cap for the second it came in.

#include "core/impostazioni.h"
#include "core/messaggio_stato.h"
#include "scramble/cripto.h"
#include "server/rete/datagramma_stato.h"

#include <QTest>

namespace {

struct Invio
{
    QString indirizzo;
    qint64 ora = 1; // ms
    Testo chiaro;
    bool cifrato = true; // as the client sends it
};

MessaggioStato stato_di(const Testo& nome)
{
    MessaggioStato s;
    s.nome = nome;
    s.ip = "192.0.2.7";
    s.domanda = 4;
    s.domande = 12;
    s.confermate = 3;
    s.secondi_rimasti = 1534;
    s.uscite = 1;
    s.secondi_fuori = 20;
    return s;
}

Invio da(const char* indirizzo, qint64 ora, const Testo& nome = "Rossi Mario")
{
    return {QString::fromLatin1(indirizzo), ora, componi_stato(stato_di(nome))};
}

} // namespace

Q_DECLARE_METATYPE(QList<Invio>)
Q_DECLARE_METATYPE(QList<PassoStato::Cosa>)

class TestDatagrammaStato : public QObject
{
    Q_OBJECT

  private slots:
    void datagrammi_data();
    void datagrammi();
};

void TestDatagrammaStato::datagrammi_data()
{
    using C = PassoStato::Cosa;
    QTest::addColumn<int>("massimo");
    QTest::addColumn<QList<Invio>>("invii");
    QTest::addColumn<QList<C>>("attesi");
    QTest::addColumn<QString>("motivo"); // of the last refused, when given

    const Testo buono = componi_stato(stato_di("Rossi Mario"));
    QTest::newRow("uno stato") << 16 << QList<Invio>{da("10.0.0.1", 5)} << QList<C>{C::Stato}
                               << QString();
    QTest::newRow("non cifrato") << 16 << QList<Invio>{{"10.0.0.1", 5, buono, false}}
                                 << QList<C>{C::Scartato} << QString();
    QTest::newRow("a metà") << 16 << QList<Invio>{{"10.0.0.1", 5, buono.left(buono.size() - 3)}}
                            << QList<C>{C::Scartato} << QString();
    QTest::newRow("troppo lungo")
        << 16
        << QList<Invio>{{"10.0.0.1", 5, buono + Testo(massimo_byte_stato - buono.size() + 1, 'x')}}
        << QList<C>{C::Scartato} << QStringLiteral("troppo lungo");
    QTest::newRow("rumore") << 16 << QList<Invio>{{"10.0.0.1", 5, "0123456789abcdef"}}
                            << QList<C>{C::Scartato} << QString();
    // The cap is per address and per second of the clock, and a refused datagram counts.
    QTest::newRow("oltre il limite")
        << 2
        << QList<Invio>{da("10.0.0.1", 1000), da("10.0.0.1", 1500, "B"), da("10.0.0.1", 1999, "C"),
                        da("10.0.0.2", 1999), da("10.0.0.1", 2000, "D")}
        << QList<C>{C::Stato, C::Stato, C::TroppoFrequenti, C::Stato, C::Stato} << QString();
    QTest::newRow("lo scartato conta")
        << 1 << QList<Invio>{{"10.0.0.1", 10, "rumore"}, da("10.0.0.1", 20)}
        << QList<C>{C::Scartato, C::TroppoFrequenti} << QString();
    QList<Invio> molti;
    QList<C> tutti;
    for (int k = 0; k < 40; ++k) {
        molti.append(da("127.0.0.1", 7, "S" + Testo::number(k)));
        tutti.append(C::Stato);
    }
    QTest::newRow("senza limite") << 0 << molti << tutti << QString();
}

void TestDatagrammaStato::datagrammi()
{
    QFETCH(int, massimo);
    QFETCH(QList<Invio>, invii);
    QFETCH(QList<PassoStato::Cosa>, attesi);
    QFETCH(QString, motivo);
    const int chiave = Impostazioni{}.chiave_iniziale_testo;
    LettoreStati lettore(chiave, massimo);
    QCOMPARE(invii.size(), attesi.size());
    for (qsizetype k = 0; k < invii.size(); ++k) {
        const Invio& i = invii[k];
        Testo byte = i.chiaro;
        if (i.cifrato) cripto_testo(byte, chiave);
        const PassoStato p = lettore.leggi(byte, i.indirizzo, i.ora);
        QVERIFY2(p.cosa == attesi[k], qPrintable(QStringLiteral("datagramma %1").arg(k)));
        if (p.cosa == PassoStato::Cosa::Stato) QCOMPARE(componi_stato(p.stato), i.chiaro);
        if (p.cosa == PassoStato::Cosa::Scartato) {
            QVERIFY(!p.motivo.isEmpty());
            if (!motivo.isEmpty() && k == invii.size() - 1) QCOMPARE(p.motivo, motivo);
        }
    }
}

QTEST_APPLESS_MAIN(TestDatagrammaStato)
#include "test_datagramma_stato.moc"
