// The test clock on a settable clock: when time is up, and what the panel shows. The time limit
// is a Cronometro; the window is built only where the panel label itself is looked at.

#include "core/cp1252.h"
#include "support/finestra.h"
#include "testrun/cronometro.h"

#include <QLabel>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace {

const Testo scaduto = " Tempo Scaduto";

// The time limit on the settable clock, as the window keeps it.
struct Limite
{
    OrologioFinto orologio;
    Cronometro c{orologio};
};

// The window showing a test of `durata` seconds (one question, so that no dialog opens).
void inizia(Finestra& s, qint16 durata)
{
    auto p = std::make_unique<Prova>();
    p->durata = durata;
    p->numero_quiz = 1;
    metti_domanda(*p, 1, {"Domanda"}, {"a"}, 1);
    metti_posto(*p, 1, 1, {1}, 1);
    s.w.inizia_prova(*p);
}

// What the clock panel shows after a tick.
Testo pannello_mostrato(Finestra& s)
{
    s.w.mostra_tempo();
    return s.testo(QStringLiteral("Lbl_tempo"));
}

// Runs the rest of a test under another default locale.
class ConLocale
{
  public:
    explicit ConLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ConLocale() { QLocale::setDefault(prima_); }

  private:
    QLocale prima_;
};

} // namespace

class TestOrologio : public QObject
{
    Q_OBJECT

  private slots:
    void prima_dell_avvio();
    void limite_del_secondo_data();
    void limite_del_secondo();
    void pannello_data();
    void pannello();
    void scaduto_resta_fino_al_riavvio();
    void ora_senza_fuso_data();
    void ora_senza_fuso();
    void ora_senza_fuso_in_ogni_locale();
    void limite_in_tempo_reale_data();
    void limite_in_tempo_reale();
};

void TestOrologio::prima_dell_avvio()
{
    Finestra s;
    QVERIFY(!s.w.tempo_disponibile());
    QCOMPARE(pannello_mostrato(s), scaduto);
    QVERIFY(!s.c<QLabel>(QStringLiteral("Lbl_tempo"))->isVisibleTo(&s.w));
    // Earlier than any clock reading, however far back the clock goes.
    s.f.orologio.ora = QDateTime(QDate(1970, 1, 1), QTime(0, 0));
    QVERIFY(!s.w.tempo_disponibile());
}

void TestOrologio::limite_del_secondo_data()
{
    QTest::addColumn<int>("secondi");
    QTest::addColumn<int>("dopo");
    QTest::addColumn<bool>("disponibile");

    QTest::newRow("0, stesso secondo") << 0 << 0 << true;
    QTest::newRow("0, secondo dopo") << 0 << 1 << false;
    QTest::newRow("60, al limite") << 60 << 60 << true;
    QTest::newRow("60, oltre") << 60 << 61 << false;
    QTest::newRow("negativo, subito") << -5 << 0 << false;
    QTest::newRow("massimo") << 32767 << 32767 << true;
}

void TestOrologio::limite_del_secondo()
{
    QFETCH(int, secondi);
    QFETCH(int, dopo);
    QFETCH(bool, disponibile);

    Limite s;
    s.c.imposta(qint16(secondi));
    QCOMPARE(s.c.inizio(), s.orologio.ora);
    QCOMPARE(s.c.fine(), s.orologio.ora.addSecs(secondi));
    s.orologio.avanza(dopo);
    QCOMPARE(s.c.disponibile(), disponibile);
    QCOMPARE(s.c.pannello(0) == scaduto, !disponibile);
}

void TestOrologio::pannello_data()
{
    QTest::addColumn<int>("durata");
    QTest::addColumn<int>("secondi");
    QTest::addColumn<Testo>("atteso");

    const auto quattro = [](const char* minuti, const char* fine) {
        return "Tempo max " + Testo(minuti) +
               " minuti \r\nOra 09:01:15\r\nInizio test:09:00:00\r\n" +
               "Fine forzata:" + Testo(fine);
    };
    QTest::newRow("30 minuti") << 1800 << 1800 << quattro(" 30", "09:30:00");
    QTest::newRow("senza limite, 60 minuti") << 3600 << 3600 << quattro(" 60", "10:00:00");
    // Between the download and the first record the limit is still 0.
    QTest::newRow("limite non ancora letto") << 0 << 3600 << quattro(" 0", "10:00:00");
    QTest::newRow("limite massimo") << 32760 << 32760 << quattro(" 546", "18:06:00");
    QTest::newRow("meno 5 minuti: scaduto") << -300 << -300 << scaduto;
}

void TestOrologio::pannello()
{
    QFETCH(int, durata);
    QFETCH(int, secondi);
    QFETCH(Testo, atteso);

    ConLocale italiano(QLocale(QLocale::Italian, QLocale::Italy));
    Finestra s;
    inizia(s, qint16(durata));
    s.w.imposta_tempo(qint16(secondi));
    s.f.orologio.avanza(75);
    QCOMPARE(pannello_mostrato(s), atteso);
    // The panel text is written by the clock alone; it does not show or hide the label.
    QVERIFY(!s.c<QLabel>(QStringLiteral("Lbl_tempo"))->isVisibleTo(&s.w));
}

void TestOrologio::scaduto_resta_fino_al_riavvio()
{
    ConLocale italiano(QLocale(QLocale::Italian, QLocale::Italy));
    Limite s;
    s.c.imposta(60);
    QVERIFY(s.c.pannello(60).startsWith("Tempo max  1 minuti "));
    s.orologio.avanza(61);
    QCOMPARE(s.c.pannello(60), scaduto);
    s.orologio.avanza(3600);
    QCOMPARE(s.c.pannello(60), scaduto);
    s.c.imposta(60);
    QVERIFY(s.c.disponibile());
    QVERIFY(s.c.pannello(60).startsWith("Tempo max  1 minuti \r\nOra 10:01:01\r\n"));
}

void TestOrologio::ora_senza_fuso_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QTime>("ora");
    QTest::addColumn<QStringList>("attese"); // some locale data write the space before AM/PM narrow

    QTest::newRow("italiano") << QLocale(QLocale::Italian, QLocale::Italy) << QTime(9, 5, 7)
                              << QStringList{QStringLiteral("09:05:07")};
    QTest::newRow("tedesco") << QLocale(QLocale::German, QLocale::Germany) << QTime(21, 5, 7)
                             << QStringList{QStringLiteral("21:05:07")};
    QTest::newRow("C") << QLocale::c() << QTime(21, 5, 7)
                       << QStringList{QStringLiteral("21:05:07")};
    QTest::newRow("inglese USA") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << QTime(21, 5, 7) << QStringList{QStringLiteral("9:05:07 PM")};
}

void TestOrologio::ora_senza_fuso()
{
    QFETCH(QLocale, locale);
    QFETCH(QTime, ora);
    QFETCH(QStringList, attese);

    ConLocale scelto(locale);
    Limite s;
    s.orologio.ora.setTime(ora);
    s.c.imposta(3600);
    const QList<Testo> righe = s.c.pannello(3600).split('\n');
    QCOMPARE(righe.size(), 4);
    const Testo riga = righe[1].chopped(1); // without the CR
    QVERIFY2(attese.contains(da_cp1252(riga.mid(4))), riga.constData());
    QVERIFY(riga.startsWith("Ora "));
}

void TestOrologio::ora_senza_fuso_in_ogni_locale()
{
    // Whatever the locale writes around its zone ("(t)", "[t]", ", t", a leading "t"), none of
    // it is left; the zone's own name never shows.
    const QDateTime momento(QDate(2026, 3, 2), QTime(21, 5, 7));
    const QString zona = momento.timeZoneAbbreviation();
    int provati = 0;
    for (const QLocale& l : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                     QLocale::AnyTerritory)) {
        ConLocale scelto(l);
        const QString ora = da_cp1252(Cronometro::ora_del_giorno(momento));
        const QString cosa = l.name() + QLatin1String(": [") + ora + u']';
        QVERIFY2(!ora.isEmpty(), qPrintable(cosa));
        QVERIFY2(!ora.startsWith(u' ') && !ora.endsWith(u' ') && !ora.endsWith(u','),
                 qPrintable(cosa));
        QVERIFY2(!ora.contains(QLatin1String("()")) && !ora.contains(QLatin1String("[]")),
                 qPrintable(cosa));
        if (zona.size() > 1) QVERIFY2(!ora.contains(zona), qPrintable(cosa));
        ++provati;
    }
    QVERIFY(provati > 100);
}

void TestOrologio::limite_in_tempo_reale_data()
{
    QTest::addColumn<QDateTime>("partenza"); // wall clock when the clock starts
    QTest::addColumn<int>("secondi");        // the limit
    QTest::addColumn<int>("quando");         // real seconds into the test when the PC's clock moves
    QTest::addColumn<int>("spostamento");    // how far the PC's clock is moved (0: not at all)
    QTest::addColumn<QString>("fine_attesa"); // forced end shown after the move

    const QTimeZone roma("Europe/Rome");
    const QDateTime mattina(QDate(2026, 3, 2), QTime(9, 0, 0), roma);
    QTest::newRow("orologio avanti di due ore dopo 3 s")
        << mattina << 300 << 3 << 7200 << QStringLiteral("11:05:00");
    QTest::newRow("orologio indietro di un'ora")
        << mattina << 60 << 10 << -3600 << QStringLiteral("08:01:00");
    // Daylight saving in Europe/Rome, 2026: 02:00 becomes 03:00 on 29 March, 03:00 becomes 02:00
    // on 25 October. The test lasts its 30 minutes of real time across either change, and the
    // panel shows the local time at which it really ends.
    QTest::newRow("ora legale, 29 marzo")
        << QDateTime(QDate(2026, 3, 29), QTime(1, 50, 0), roma) << 1800 << 0 << 0
        << QStringLiteral("03:20:00");
    QTest::newRow("ora solare, 25 ottobre")
        << QDateTime(QDate(2026, 10, 25), QTime(0, 50, 0), QTimeZone::utc()).toTimeZone(roma)
        << 1800 << 0 << 0
        << QStringLiteral("02:20:00");
}

// Must hold: a test lasts exactly its seconds of real time, whatever the PC's clock does; the
// panel goes on showing times of day, its forced end being now plus what remains.
void TestOrologio::limite_in_tempo_reale()
{
    QFETCH(QDateTime, partenza);
    QFETCH(int, secondi);
    QFETCH(int, quando);
    QFETCH(int, spostamento);
    QFETCH(QString, fine_attesa);
    QVERIFY(partenza.isValid());

    ConLocale italiano(QLocale(QLocale::Italian, QLocale::Italy));
    Limite s;
    s.orologio.ora = partenza;
    s.orologio.mono_ms = 123456;
    const qint16 durata = qint16(secondi);
    s.c.imposta(durata);
    const Testo inizio = Cronometro::ora_del_giorno(partenza);

    s.orologio.avanza(quando);
    s.orologio.sposta_ora(spostamento);
    QVERIFY(s.c.disponibile());
    const QList<Testo> righe = s.c.pannello(durata).split('\n');
    QCOMPARE(righe.size(), 4);
    QCOMPARE(righe[2], "Inizio test:" + inizio + "\r");
    QCOMPARE(da_cp1252(righe[3]), QStringLiteral("Fine forzata:") + fine_attesa);

    // To the last second of the limit, and not one more.
    s.orologio.avanza(secondi - quando);
    QVERIFY(s.c.disponibile());
    QVERIFY(s.c.pannello(durata) != scaduto);
    s.orologio.mono_ms += 1;
    QVERIFY(!s.c.disponibile());
    QCOMPARE(s.c.pannello(durata), scaduto);
}

QTEST_MAIN(TestOrologio)
#include "test_orologio.moc"
