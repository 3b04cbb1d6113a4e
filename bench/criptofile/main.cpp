// Throughput of the file scrambler against the literal step-by-step version and a plain copy.
// Prints figures; asserts nothing (the machine is shared and noisy).

#include "cripto_letterale.h"
#include "scramble/cripto.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Both the block size used to fill the test files and the divisor that turns bytes into MiB/s.
constexpr qint64 mib = 1024 * 1024;
constexpr qint64 grande = 64 * mib;
// The literal version makes four system calls per byte: a small slice, timed once, is enough.
constexpr qint64 fetta = 64 * 1024;
constexpr int chiave = 91;
constexpr int ripetizioni = 3;

// Creates or overwrites the file with n pseudo-random bytes. The fixed seed 42 gives the same
// bytes on every run, so figures from different runs are measured on equal input.
bool crea(const QString& percorso, qint64 n)
{
    QFile f(percorso);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QRandomGenerator g(42);
    // One MiB held as 262,144 four-byte words, refilled before each write.
    std::vector<quint32> blocco(mib / 4);
    for (qint64 scritti = 0; scritti < n; scritti += mib) {
        g.fillRange(blocco.data(), qsizetype(blocco.size()));
        // The last block may be partial: for the 64 KiB slice, min(1 MiB, 65536) writes 65536
        // bytes and the loop ends after one turn.
        const qint64 k = std::min(mib, n - scritti);
        if (f.write(reinterpret_cast<const char*>(blocco.data()), k) != k) return false;
    }
    return true;
}

// Copy through user space in blocks, as the scrambler itself moves the bytes.
bool copia_a_blocchi(const QString& da, const QString& a)
{
    QFile in(da), out(a);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    std::vector<char> buf(256 * 1024);
    for (;;) {
        // A read may return fewer bytes than the buffer holds, so the write below uses n and not
        // the buffer's size. Zero means end of file, a negative value an error.
        const qint64 n = in.read(buf.data(), qint64(buf.size()));
        if (n < 0) return false;
        if (n == 0) return true;
        if (out.write(buf.data(), n) != n) return false;
    }
}

// Best of a few runs, in MiB/s.
double mib_al_secondo(qint64 byte, const std::function<void()>& lavoro, int volte = ripetizioni)
{
    // -1 means that no run has been timed yet, so the first run always sets the value.
    qint64 migliore_ns = -1;
    for (int r = 0; r < volte; ++r) {
        QElapsedTimer t;
        t.start();
        lavoro();
        // At least 1 ns, so that the division below never has a zero divisor.
        const qint64 ns = std::max<qint64>(t.nsecsElapsed(), 1);
        if (migliore_ns < 0 || ns < migliore_ns) migliore_ns = ns;
    }
    // 64 MiB in a best time of 32,000,000 ns gives 64 / 0.032 = 2000 MiB/s.
    return (double(byte) / mib) / (double(migliore_ns) / 1e9);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("media.bin"));
    const QString piccolo = dir.filePath(QStringLiteral("fetta.bin"));
    const QString copia = dir.filePath(QStringLiteral("copia.bin"));
    if (!dir.isValid() || !crea(file, grande) || !crea(piccolo, fetta)) {
        std::fprintf(stderr, "cannot create the test files in %s\n", qPrintable(dir.path()));
        return 1;
    }

    // This comes before the copies, which read the same file as the scrambler's runs have left it.
    const double veloce = mib_al_secondo(grande, [&] { cripto_file(file, chiave); });
    const double letterale = mib_al_secondo(
        fetta, [&] { cripto_file_letterale(piccolo, chiave); }, 1);
    const double blocchi = mib_al_secondo(grande, [&] {
        // QFile::copy refuses to overwrite an existing file, so without the removal its second and
        // third runs would copy nothing and look very fast. The block copy removes the file too,
        // inside the timed stretch, so both pay the same cost.
        QFile::remove(copia);
        copia_a_blocchi(file, copia);
    });
    const double qt_copy = mib_al_secondo(grande, [&] {
        QFile::remove(copia);
        QFile::copy(file, copia);
    });

    std::printf("file scrambler, best of %d runs, MiB/s (page cache warm, temp dir %s)\n",
                ripetizioni, qPrintable(dir.path()));
    std::printf("  cripto_file, 64 MiB file:                  %10.1f\n", veloce);
    std::printf("  literal step-by-step, 64 KiB slice, 1 run: %10.3f\n", letterale);
    std::printf("  plain copy, read+write in 256 KiB blocks:  %10.1f\n", blocchi);
    std::printf("  plain copy, QFile::copy:                   %10.1f\n", qt_copy);
    // Rates are divided here, not times, so the different sizes of the two files cancel out.
    std::printf("  cripto_file / literal:      %8.1fx (goal: at least 100x)\n", veloce / letterale);
    // The plain copy's rate is on top: 3000 against 1500 MiB/s prints 2.00x, meaning that the
    // scrambler takes twice as long as the copy.
    std::printf("  block copy / cripto_file:   %8.2fx (goal: at most 3x)\n", blocchi / veloce);
    std::printf("  QFile::copy / cripto_file:  %8.2fx (goal: at most 3x)\n", qt_copy / veloce);
    return 0;
}
