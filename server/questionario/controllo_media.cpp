/*
 * Recognises a picture by its signature and reads its size at fixed offsets, except for JPEG,
 * whose segments are walked until a frame header turns up. The buffer may be just the start of a
 * file: if it ends before the size, the result is false and the outputs are untouched.
 */
#include "server/questionario/controllo_media.h"

namespace {

// Most significant byte first, as in PNG and JPEG; the caller must have checked that `i + n` bytes
// are there.
quint32 be(const QByteArray& b, qsizetype i, int n)
{
    quint32 v = 0;
    for (int k = 0; k < n; ++k)
        v = (v << 8) | quint8(b[i + k]);
    return v;
}

// Least significant byte first, as in GIF and BMP: 40 01 gives 0x0140, 320.
quint32 le(const QByteArray& b, qsizetype i, int n)
{
    quint32 v = 0;
    for (int k = n - 1; k >= 0; --k)
        v = (v << 8) | quint8(b[i + k]);
    return v;
}

} // namespace

bool dimensioni_immagine(const QByteArray& b, int& larghezza, int& altezza)
{
    if (b.startsWith("\x89PNG\r\n\x1A\n") && b.size() >= 24) {
        larghezza = int(be(b, 16, 4) & 0x7FFFFFFF);
        altezza = int(be(b, 20, 4) & 0x7FFFFFFF);
        return true;
    }
    if ((b.startsWith("GIF87a") || b.startsWith("GIF89a")) && b.size() >= 10) {
        larghezza = int(le(b, 6, 2));
        altezza = int(le(b, 8, 2));
        return true;
    }
    if (b.startsWith("BM") && b.size() >= 26) {
        larghezza = int(le(b, 18, 4) & 0x7FFFFFFF);
        const qint32 a = qint32(le(b, 22, 4)); // negative for a top-down bitmap
        // INT32_MIN has no positive counterpart in 32 bits, so it becomes 0.
        altezza = a == INT32_MIN ? 0 : (a < 0 ? -a : a);
        return true;
    }
    if (b.startsWith("\xFF\xD8")) {
        // The size is in the first start-of-frame segment.
        qsizetype i = 2;
        while (i + 9 < b.size()) {
            if (quint8(b[i]) != 0xFF) return false;
            const quint8 marca = quint8(b[i + 1]);
            if (marca == 0xFF) {
                ++i;
                continue;
            }
            const quint32 lunghezza = be(b, i + 2, 2);
            // C4, C8 and CC fall in the range but do not start a frame.
            if (marca >= 0xC0 && marca <= 0xCF && marca != 0xC4 && marca != 0xC8 && marca != 0xCC) {
                altezza = int(be(b, i + 5, 2));
                larghezza = int(be(b, i + 7, 2));
                return true;
            }
            if (lunghezza < 2) return false;
            // The length counts its own two bytes but not the marker's: from 2, a length of 16
            // leads to 20.
            i += 2 + lunghezza;
        }
    }
    return false;
}
