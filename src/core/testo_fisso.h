#pragma once

#include "core/testo.h"

#include <cstddef>
#include <initializer_list>

// Windows-1252 beside Unicode: 0x80..0x9F. The five codes Windows-1252 leaves undefined keep the
// C1 control of their value, so that every byte survives a round trip.
inline constexpr char16_t cp1252_da_80_a_9f[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

// The Windows-1252 byte of a code point, or -1 when the code page has none.
constexpr int cp1252_byte_di(char32_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return int(u);
    for (int k = 0; k < 32; ++k)
        if (cp1252_da_80_a_9f[k] == u) return 0x80 + k;
    return -1;
}

// UTF-8 `utf8[0..n)` as Windows-1252 bytes into `byte` (room for n). Returns how many bytes were
// written, or -1 when the text is not valid UTF-8 or holds a character the code page cannot.
constexpr long utf8_in_cp1252(const char8_t* utf8, std::size_t n, char* byte)
{
    std::size_t i = 0;
    long scritti = 0;
    while (i < n) {
        const unsigned b0 = utf8[i];
        char32_t u = 0;
        std::size_t seguito = 0;
        if (b0 < 0x80) {
            u = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            u = b0 & 0x1F;
            seguito = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            u = b0 & 0x0F;
            seguito = 2;
        } else if ((b0 & 0xF8) == 0xF0) {
            u = b0 & 0x07;
            seguito = 3;
        } else {
            return -1;
        }
        if (i + seguito >= n) return -1;
        for (std::size_t k = 1; k <= seguito; ++k) {
            const unsigned b = utf8[i + k];
            if ((b & 0xC0) != 0x80) return -1;
            u = (u << 6) | (b & 0x3F);
        }
        // Overlong forms are not UTF-8.
        if ((seguito == 1 && u < 0x80) || (seguito == 2 && u < 0x800) ||
            (seguito == 3 && u < 0x10000))
            return -1;
        const int c = cp1252_byte_di(u);
        if (c < 0) return -1;
        byte[scritti++] = char(c);
        i += seguito + 1;
    }
    return scritti;
}

// A fixed text of the program. It is written in the source as a UTF-8 literal (u8"...") and kept
// as the Windows-1252 bytes the window shows, converted while compiling: a character the code
// page cannot hold stops the build, and a plain "..." literal, whose bytes are whatever the
// compiler makes of the source, is not taken at all. So an accented letter cannot reach the
// screen as two wrong ones. One type for every length, so that texts go in lists.
class TestoFisso
{
  public:
    static constexpr std::size_t capienza = 320;

    template <std::size_t N> consteval TestoFisso(const char8_t (&utf8)[N])
    {
        if (N - 1 > capienza) throw "testo troppo lungo";
        const long n = utf8_in_cp1252(utf8, N - 1, byte_);
        if (n < 0) throw "testo non rappresentabile in Windows-1252";
        lunghezza_ = std::size_t(n);
    }

    Testo testo() const { return Testo(byte_, qsizetype(lunghezza_)); }
    operator Testo() const { return testo(); }
    constexpr std::size_t size() const { return lunghezza_; }
    constexpr char operator[](std::size_t k) const { return byte_[k]; }

  private:
    char byte_[capienza] = {};
    std::size_t lunghezza_ = 0;
};

// `modello` with %1 .. %9 replaced by the values given, in one pass: a value that itself holds
// "%2" is left as it is. The byte form of QString::arg for the fixed texts.
Testo riempi(const Testo& modello, std::initializer_list<Testo> valori);
