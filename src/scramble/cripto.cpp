#include "scramble/cripto.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace {

int chiave_valida(int s)
{
    return std::clamp(s, 1, 255);
}

constexpr qint64 blocco = 64 * 1024;

// Keys laid out once: chiavi[m] = S - (m mod S), long enough for a block starting at any phase,
// so the inner loop is a plain XOR of two arrays.
std::vector<uchar> tabella_chiavi(int s, qint64 lunghezza)
{
    std::vector<uchar> t(size_t(s + lunghezza));
    for (size_t m = 0; m < t.size(); ++m)
        t[m] = uchar(s - int(m % size_t(s)));
    return t;
}

// XORs the bytes of `dati`, which stand at file offset `offset`, with their file keys.
void applica(uchar* dati, qint64 n, qint64 offset, int s, const std::vector<uchar>& chiavi)
{
    const uchar* k = chiavi.data() + (offset + 1) % s;
    for (qint64 j = 0; j < n; ++j)
        dati[j] ^= k[j];
}

// Transforms offsets [da, a) in place, block by block. Returns the offset up to which the file now
// holds transformed bytes without doubt, and whether the whole range was done. On a failed write
// the block is put back as it was read, so only [da, fatto) needs undoing.
struct Esito
{
    qint64 fatto;
    bool completo;
};

Esito trasforma(QFile& f, qint64 da, qint64 a, int s, const std::vector<uchar>& chiavi,
                std::vector<uchar>& buf)
{
    qint64 o = da;
    while (o < a) {
        const qint64 n = std::min(blocco, a - o);
        if (!f.seek(o) || f.read(reinterpret_cast<char*>(buf.data()), n) != n) return {o, false};
        applica(buf.data(), n, o, s, chiavi);
        if (!f.seek(o) || f.write(reinterpret_cast<const char*>(buf.data()), n) != n) {
            // Part of the block may be on disk: XOR again and write the bytes as they were read.
            applica(buf.data(), n, o, s, chiavi);
            if (f.seek(o)) f.write(reinterpret_cast<const char*>(buf.data()), n);
            return {o, false};
        }
        o += n;
    }
    return {o, true};
}

} // namespace

void cripto_testo(Testo& buffer, int chiave_iniziale)
{
    if (buffer.isEmpty()) return;
    const int s = chiave_valida(chiave_iniziale);
    char* d = buffer.data(); // detaches once, so the caller's copies keep the plain text
    int chiave = s;
    for (qsizetype p = 0; p < buffer.size(); ++p) {
        d[p] = char(uchar(d[p]) ^ chiave);
        if (--chiave == 0) chiave = s;
    }
}

void cripto_file(const QString& nomefile, int chiave_iniziale)
{
    const int s = chiave_valida(chiave_iniziale);
    QFile f(nomefile);
    // ReadWrite creates a missing file in an existing directory and never truncates.
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return;
    const qint64 n = f.size();
    if (n < 2) return;

    const qint64 fine = n - 1; // the last byte is never changed
    const auto chiavi = tabella_chiavi(s, std::min(blocco, fine));
    std::vector<uchar> buf(size_t(std::min(blocco, fine)));

    const Esito e = trasforma(f, 0, fine, s, chiavi, buf);
    if (!e.completo && e.fatto > 0)
        trasforma(f, 0, e.fatto, s, chiavi, buf); // the same XOR again undoes it
}
