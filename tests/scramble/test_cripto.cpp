/*
 * Checks the in-place XOR scrambler on strings and on files, where the key counts down from a
 * start value S to 1 and then begins again at S. Fixed vectors pin the exact bytes, and random
 * data with fixed seeds shows that a second pass with the same S restores the input. For files,
 * the slow step-by-step scrambler supplies the expected result, so the block version is judged by
 * a separate computation. The remaining file tests cover missing or unopenable paths, the identity
 * of the file on disk and a write that fails midway. The file tests share one temporary directory
 * and write their own fixtures, so they need no order among themselves.
 */
#include "cripto_letterale.h"
#include "scramble/cripto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestCripto : public QObject
{
    Q_OBJECT

  private slots:
    // QtTest calls a slot ending in _data first, then runs the slot of the same name once per row,
    // so the two names must stay in step.
    void testo_vettori_data();
    void testo_vettori();
    void testo_due_volte_data();
    void testo_due_volte();
    void testo_riparte_a_ogni_chiamata();
    void file_vettori_data();
    void file_vettori();
    void file_come_passo_passo_data();
    void file_come_passo_passo();
    void file_mancante_creato_vuoto();
    void cartella_mancante_nulla_creato();
    void file_non_apribile_intatto();
    void stesso_file_sul_disco();
    void errore_di_scrittura_lascia_il_file_com_era();

  private:
    QString percorso(const QString& nome) const { return dir_.filePath(nome); }
    // One directory serves the whole run and is deleted with the test object. Names are reused
    // between rows, except where a test needs a path that does not exist yet.
    QTemporaryDir dir_;
};

namespace {

// The same seed gives the same bytes on each run, so a failing row can be repeated. The buffer
// starts uninitialized, and the loop must fill it to the end.
Testo casuali(qsizetype n, quint32 seme)
{
    QRandomGenerator g(seme);
    Testo t(n, Qt::Uninitialized);
    for (qsizetype k = 0; k < n; ++k)
        t[k] = char(g.bounded(256));
    return t;
}

// Truncating matters because rows reuse file names: a shorter fixture would otherwise keep the
// tail of the previous one. A failure aborts the program, since a QVERIFY here would only leave
// this helper and let the test go on.
void scrivi(const QString& percorso, const Testo& dati)
{
    QFile f(percorso);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(dati) != dati.size())
        qFatal("cannot write fixture %s", qPrintable(percorso));
}

// Opens read-only, so a missing file is not created by the check itself but aborts the run.
Testo leggi(const QString& percorso)
{
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(percorso));
    return f.readAll();
}

// S, S-1, ..., 1 written out: the key sequence by its definition, not by the scrambler's formula.
Testo discesa(int da)
{
    Testo t;
    for (int k = da; k >= 1; --k)
        t += char(k);
    return t;
}

} // namespace

void TestCripto::testo_vettori_data()
{
    QTest::addColumn<int>("chiave");
    QTest::addColumn<Testo>("chiaro");
    QTest::addColumn<Testo>("cifrato");

    QTest::newRow("vuoto") << 173 << Testo() << Testo();
    QTest::newRow("S=1") << 1 << Testo("ABC") << Testo("@CB");
    QTest::newRow("S=1 lungo") << 1 << Testo(300, '\0') << Testo(300, '\x01');
    // The keys run 173, 172, 171, 170, 169: 'h' is 0x68, and 0x68 XOR 0xAD gives 0xC5. The two
    // equal letters come out different, as C7 and C6.
    QTest::newRow("S=173") << 173 << Testo("hello") << Testo("\xC5\xC9\xC7\xC6\xC6");
    // S + 1 characters: first and last take the same key; codes equal to their key become 0.
    QTest::newRow("S=3, S+1 caratteri a 0") << 3 << Testo("\x03\x02\x01\x03") << Testo(4, '\0');
    QTest::newRow("S=255 oltre S") << 255 << Testo(257, '\0') << discesa(255) + Testo("\xFF\xFE");
    // 0x0F XOR 2 is CR, 0x0B XOR 1 is LF, and 0x02 XOR 2 is 0 because the key has started again.
    // The explicit length 3 is needed, as the expected text contains a NUL.
    QTest::newRow("CR, LF e codice 0 restano nel testo")
        << 2 << Testo("\x0F\x0B\x02", 3) << Testo("\r\n\0", 3);
    QTest::newRow("S=0 trattato come 1") << 0 << Testo("ABC") << Testo("@CB");
    // Taking only the low byte of 300 would give key 44 and the result 0x2C, so this row tells
    // clamping from wrapping.
    QTest::newRow("S=300 trattato come 255") << 300 << Testo(1, '\0') << Testo("\xFF");
}

void TestCripto::testo_vettori()
{
    QFETCH(int, chiave);
    QFETCH(Testo, chiaro);
    QFETCH(Testo, cifrato);
    Testo t = chiaro;
    cripto_testo(t, chiave);
    QCOMPARE(t, cifrato);
}

void TestCripto::testo_due_volte_data()
{
    QTest::addColumn<int>("chiave");
    QTest::addColumn<int>("lunghezza");
    for (int s : {1, 2, 91, 173, 255}) {
        // Lengths 1, S and S+1 sit at the edges of the first key cycle. For S=1 the list holds 1
        // twice, and sorting before unique removes the duplicate, so no row appears twice.
        QList<int> lunghezze{1, s, s + 1, 1000};
        std::sort(lunghezze.begin(), lunghezze.end());
        lunghezze.erase(std::unique(lunghezze.begin(), lunghezze.end()), lunghezze.end());
        for (int n : lunghezze)
            QTest::addRow("S=%d n=%d", s, n) << s << n;
    }
}

void TestCripto::testo_due_volte()
{
    QFETCH(int, chiave);
    QFETCH(int, lunghezza);
    const Testo chiaro = casuali(lunghezza, quint32(chiave * 7919 + lunghezza));
    Testo t = chiaro;
    const Testo copia = t; // shares data with t until t is written
    cripto_testo(t, chiave);
    QCOMPARE(t.size(), chiaro.size());
    // The scrambler writes in place, so it must detach from the shared data first; otherwise this
    // copy would change as well.
    QCOMPARE(copia, chiaro);
    // The key is never 0, so every byte changes.
    bool tutti_cambiati = true;
    for (qsizetype k = 0; k < t.size(); ++k)
        tutti_cambiati = tutti_cambiati && t[k] != chiaro[k];
    QVERIFY(tutti_cambiati);
    // XOR undoes itself only when each byte meets the same key again, which requires the second
    // call to start over from S.
    cripto_testo(t, chiave);
    QCOMPARE(t, chiaro);
}

void TestCripto::testo_riparte_a_ogni_chiamata()
{
    Testo a("AAAA"), b("AAAA");
    cripto_testo(a, 3);
    cripto_testo(b, 3);
    QCOMPARE(a, b);
    // 'A' is 0x41, and keys 3, 2, 1, 3 give 0x42, 0x43, 0x40, 0x42. If the key carried on between
    // calls, b would begin with key 2 and differ from a.
    QCOMPARE(a, Testo("B"
                      "C"
                      "@"
                      "B"));
}

void TestCripto::file_vettori_data()
{
    QTest::addColumn<int>("chiave");
    QTest::addColumn<Testo>("prima");
    QTest::addColumn<Testo>("dopo");

    QTest::newRow("0 byte") << 91 << Testo() << Testo();
    QTest::newRow("1 byte") << 91 << Testo("A") << Testo("A");
    // Only the first byte changes, with the second key value.
    QTest::newRow("2 byte, S=91") << 91 << Testo("AB")
                                  << Testo("\x1B"
                                           "B");
    // With S=1 the second key value is 1 again, so the first byte becomes 1 and not 0.
    QTest::newRow("2 byte, S=1") << 1 << Testo(2, '\0') << Testo("\x01\x00", 2);
    // S + 2 bytes: offsets 0 and S take the same key, the last byte stays.
    QTest::newRow("S+2 byte, S=255")
        << 255 << Testo(257, '\0') << discesa(254) + Testo("\xFF\xFE\x00", 3);
    QTest::newRow("S+2 byte, S=3") << 3 << Testo(5, '\0') << Testo("\x02\x01\x03\x02\x00", 5);
}

void TestCripto::file_vettori()
{
    QFETCH(int, chiave);
    QFETCH(Testo, prima);
    QFETCH(Testo, dopo);
    const QString p = percorso(QStringLiteral("vettore.bin"));
    scrivi(p, prima);
    cripto_file(p, chiave);
    QCOMPARE(leggi(p), dopo);
}

void TestCripto::file_come_passo_passo_data()
{
    QTest::addColumn<int>("chiave");
    QTest::addColumn<int>("lunghezza");
    // Lengths 0 and 1 leave nothing to change, 2 changes a single byte, and S+2 is the first
    // length at which the key used at offset 0 comes round again.
    for (int s : {1, 91, 255}) {
        QList<int> lunghezze{0, 1, 2, s + 2, 5000};
        std::sort(lunghezze.begin(), lunghezze.end());
        lunghezze.erase(std::unique(lunghezze.begin(), lunghezze.end()), lunghezze.end());
        for (int n : lunghezze)
            QTest::addRow("S=%d n=%d", s, n) << s << n;
    }
    // More than one block of the fast version (the literal one takes seconds per megabyte).
    QTest::newRow("S=173 n=140001") << 173 << 140001;
}

void TestCripto::file_come_passo_passo()
{
    QFETCH(int, chiave);
    QFETCH(int, lunghezza);
    const Testo chiaro = casuali(lunghezza, quint32(lunghezza + chiave));
    const QString veloce = percorso(QStringLiteral("veloce.bin"));
    const QString lento = percorso(QStringLiteral("lento.bin"));
    scrivi(veloce, chiaro);
    scrivi(lento, chiaro);

    cripto_file(veloce, chiave);
    // The result is checked because an unopened file would stay as written and give a false
    // expected value.
    QVERIFY(cripto_file_letterale(lento, chiave));
    const Testo atteso = leggi(lento);
    QCOMPARE(atteso.size(), chiaro.size());
    QVERIFY(leggi(veloce) == atteso); // QCOMPARE would print megabytes on failure
    // The last step XORs the word at the final two offsets, but a key up to 255 touches only its
    // low byte, so the last byte of the file stays. An empty file has no last byte to read.
    if (lunghezza > 0) QCOMPARE(atteso.back(), chiaro.back());

    cripto_file(veloce, chiave);
    QVERIFY(leggi(veloce) == chiaro);
}

void TestCripto::file_mancante_creato_vuoto()
{
    const QString p = percorso(QStringLiteral("nuovo.bin"));
    QVERIFY(!QFile::exists(p));
    cripto_file(p, 91);
    QVERIFY(QFileInfo(p).isFile());
    QCOMPARE(QFileInfo(p).size(), 0);
}

void TestCripto::cartella_mancante_nulla_creato()
{
    const QString cartella = percorso(QStringLiteral("manca"));
    cripto_file(cartella + QStringLiteral("/x.bin"), 91);
    QVERIFY(!QFileInfo::exists(cartella));
}

void TestCripto::file_non_apribile_intatto()
{
    // Root opens files whatever their permission bits, so use names no one can open.
    const QString cartella = percorso(QStringLiteral("cartella"));
    QVERIFY(QDir().mkpath(cartella));
    scrivi(cartella + QStringLiteral("/dentro.bin"), "abc");
    cripto_file(cartella, 91);
    QVERIFY(QFileInfo(cartella).isDir());
    QCOMPARE(leggi(cartella + QStringLiteral("/dentro.bin")), Testo("abc"));

    // A regular file used as a directory.
    const QString file = percorso(QStringLiteral("file.bin"));
    scrivi(file, "abcdef");
    cripto_file(file + QStringLiteral("/x.bin"), 91);
    QCOMPARE(leggi(file), Testo("abcdef"));
}

void TestCripto::stesso_file_sul_disco()
{
#ifdef Q_OS_LINUX
    // In place: a hard link sees the change and the permissions stay.
    const QString p = percorso(QStringLiteral("media.bin"));
    const QString legame = percorso(QStringLiteral("legame.bin"));
    const Testo chiaro = casuali(70000, 5);
    scrivi(p, chiaro);
    QFile::remove(legame);
    // link fails when the new name already exists, hence the removal just before it.
    QCOMPARE(::link(QFile::encodeName(p).constData(), QFile::encodeName(legame).constData()), 0);
    const auto permessi = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(p, permessi));
    // Read back instead of comparing with permessi, because Qt also reports flags for the current
    // user that were not in the requested set.
    const auto permessi_prima = QFile::permissions(p);
    struct stat prima
    {
    };
    QCOMPARE(::stat(QFile::encodeName(p).constData(), &prima), 0);

    cripto_file(p, 91);

    struct stat dopo
    {
    };
    QCOMPARE(::stat(QFile::encodeName(p).constData(), &dopo), 0);
    // Writing a new file and renaming it over the old one would change the inode and leave the
    // hard link with the old content.
    QCOMPARE(dopo.st_ino, prima.st_ino);
    QCOMPARE(QFile::permissions(p), permessi_prima);
    QVERIFY(leggi(legame) != chiaro);
    QVERIFY(leggi(legame) == leggi(p));
#else
    QSKIP("needs hard links and stat");
#endif
}

void TestCripto::errore_di_scrittura_lascia_il_file_com_era()
{
#ifdef Q_OS_LINUX
    // A file-size limit makes every write past the limit fail, even inside an existing file:
    // the pass then fails after several blocks have been written.
    const QString p = percorso(QStringLiteral("guasto.bin"));
    const Testo chiaro = casuali(1'000'000, 11);
    scrivi(p, chiaro);

    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // scrambler can handle.
    const auto vecchio_segnale = std::signal(SIGXFSZ, SIG_IGN);
    rlimit vecchio_limite{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &vecchio_limite), 0);
    rlimit limite = vecchio_limite;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be put back
    // without privileges. The 1,000,000-byte file crosses it at 700,000.
    limite.rlim_cur = 700'000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limite), 0);

    bool limite_attivo = false;
    {
        QFile prova(percorso(QStringLiteral("prova_limite.bin")));
        // Probes whether the limit works here: one byte at offset 800,000 must be refused.
        // Unbuffered, so that write itself reports the failure and not a later flush.
        if (prova.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && prova.seek(800'000))
            limite_attivo = prova.write("x", 1) != 1;
    }
    if (limite_attivo) cripto_file(p, 91);

    ::setrlimit(RLIMIT_FSIZE, &vecchio_limite);
    std::signal(SIGXFSZ, vecchio_segnale);
    // QSKIP returns from the function, so it waits until the limit and the signal handler have
    // been restored.
    if (!limite_attivo) QSKIP("this file system ignores RLIMIT_FSIZE");

    // The comparison covers the whole file, including the part below the limit that was scrambled
    // before the failure.
    QVERIFY(leggi(p) == chiaro);
#else
    QSKIP("needs RLIMIT_FSIZE");
#endif
}

QTEST_APPLESS_MAIN(TestCripto)
#include "test_cripto.moc"
