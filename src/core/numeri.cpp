/*
 * Turns text into numbers and numbers into text, whatever the locale. Parsing goes through a small
 * reader that hides blanks, so the parser sees one significant character at a time. Decimal digits
 * are gathered in a string beside a separate power of ten and converted in a single rounding at
 * the end. The 16-bit conversion builds on the half-to-even rounding, and printing rearranges the
 * digits of a scientific form.
 */
#include "core/numeri.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Reads a text while skipping blanks, tabs and LFs, which never count wherever they stand.
class Lettura
{
  public:
    explicit Lettura(const Testo& t) : t_(t) {}

    // The next significant character, or -1 at the end.
    int guarda()
    {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n'))
            ++i_;
        // Through uchar, bytes from 0x80 up stay positive and cannot be taken for the -1 of the
        // end.
        return i_ < t_.size() ? int(uchar(t_[i_])) : -1;
    }
    // Steps over one byte, whatever it is, so it must follow a guarda() that has stopped on a
    // character.
    void avanza() { ++i_; }

  private:
    // Only a reference: the text must outlive the reader.
    const Testo& t_;
    qsizetype i_ = 0;
};

bool cifra(int c)
{
    return c >= '0' && c <= '9';
}

int valore_esadecimale(int c)
{
    if (cifra(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits in base 16 or 8; a double keeps any length sane (it ends at infinity, never wraps).
double in_base(Lettura& l, int base)
{
    double v = 0;
    for (;;) {
        const int c = l.guarda();
        const int d = base == 16 ? valore_esadecimale(c) : (c >= '0' && c <= '7' ? c - '0' : -1);
        // The end of the text gives -1 here too, so "&H" with no digits is 0.
        if (d < 0) return v;
        v = v * base + d;
        l.avanza();
    }
}

// Enough digits for a correctly rounded double; further non-zero digits only act as a sticky one.
constexpr size_t max_cifre = 800;

} // namespace

double valore_numerico(const Testo& testo)
{
    Lettura l(testo);

    if (l.guarda() == '&') {
        l.avanza();
        const int c = l.guarda();
        if (c == 'H' || c == 'h' || c == 'O' || c == 'o') {
            l.avanza();
            return in_base(l, (c == 'H' || c == 'h') ? 16 : 8);
        }
        return 0;
    }

    bool negativo = false;
    if (l.guarda() == '+' || l.guarda() == '-') {
        negativo = l.guarda() == '-';
        l.avanza();
    }

    // Significant digits without leading zeros; the value is 0.<cifre> * 10^esponente.
    std::string cifre;
    bool scartate_non_zero = false;
    long long esponente = 0;
    bool una_cifra = false;
    // Leading zeros are not stored, but those after the point lower the exponent. "12.5" gives
    // digits 125 and exponent 2, that is 0.125e2; "0.05" gives digit 5 and exponent -1, that is
    // 0.5e-1.
    auto prendi = [&](int c, bool intera) {
        una_cifra = true;
        if (cifre.empty() && c == '0') {
            if (!intera) --esponente;
            return;
        }
        if (cifre.size() < max_cifre)
            cifre.push_back(char(c));
        else if (c != '0')
            scartate_non_zero = true;
        // Raised even for a digit that was not stored, so a very long whole part keeps its
        // magnitude.
        if (intera) ++esponente;
    };
    while (cifra(l.guarda())) {
        prendi(l.guarda(), true);
        l.avanza();
    }
    if (l.guarda() == '.') {
        l.avanza();
        while (cifra(l.guarda())) {
            prendi(l.guarda(), false);
            l.avanza();
        }
    }
    // A lone sign or point, or an exponent with no digits before it, is no number.
    if (!una_cifra) return 0;

    const int e = l.guarda();
    if (e == 'E' || e == 'e' || e == 'D' || e == 'd') {
        l.avanza();
        bool esp_negativo = false;
        if (l.guarda() == '+' || l.guarda() == '-') {
            esp_negativo = l.guarda() == '-';
            l.avanza();
        }
        // Saturates: anything beyond a few hundred is already infinity or zero.
        long long esp = 0;
        // With no digits after the letter the exponent stays 0, so "12E" is 12.
        while (cifra(l.guarda())) {
            esp = std::min(esp * 10 + (l.guarda() - '0'), 1'000'000LL);
            l.avanza();
        }
        esponente += esp_negativo ? -esp : esp;
    }

    // Only zeros were read; the sign is dropped, so "-0" gives plain 0.
    if (cifre.empty()) return 0;
    double v;
    if (esponente > 400) {
        v = std::numeric_limits<double>::infinity();
    } else if (esponente < -400) {
        v = 0;
    } else {
        // Stands for the non-zero digits dropped after the first 800: it keeps a value just above
        // a halfway point from being rounded as an exact tie.
        if (scartate_non_zero) cifre.push_back('1');
        const std::string s = "0." + cifre + "e" + std::to_string(esponente);
        // On a result out of range from_chars leaves v unset, so the sign of the exponent tells
        // overflow from underflow.
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec == std::errc::result_out_of_range)
            v = esponente > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        else if (r.ec != std::errc())
            v = 0;
    }
    return negativo ? -v : v;
}

double arrotonda_pari(double valore)
{
    if (!std::isfinite(valore)) return 0;
    // Rounding down makes the remainder positive for negative values as well: -2.5 gives -3 and
    // 0.5, and since -3 is odd the result is -2.
    const double sotto = std::floor(valore);
    const double resto = valore - sotto; // exact for every finite double
    double r;
    if (resto < 0.5)
        r = sotto;
    else if (resto > 0.5)
        r = sotto + 1;
    else
        r = std::fmod(sotto, 2.0) == 0 ? sotto : sotto + 1;
    return r == 0 ? 0.0 : r; // no negative zero
}

qint16 intero16(double valore, bool* fuori)
{
    qint16 risultato = 0;
    bool oltre = true;
    if (!std::isnan(valore)) {
        // Infinities skip the rounding, which would turn them into 0 instead of letting them
        // clamp. The range is checked on the rounded value: 32767.5 becomes 32768 and is clamped,
        // while -32768.5 becomes -32768 and fits.
        const double r = std::isinf(valore) ? valore : arrotonda_pari(valore);
        if (r < -32768) {
            risultato = -32768;
        } else if (r > 32767) {
            risultato = 32767;
        } else {
            risultato = qint16(r);
            oltre = false;
        }
    }
    if (fuori) *fuori = oltre;
    return risultato;
}

Testo numero_in_testo(double valore)
{
    if (std::isnan(valore)) return " n.d.";
    if (std::isinf(valore)) return valore > 0 ? " inf" : "-inf";

    Testo t(1, valore < 0 ? '-' : ' ');
    if (valore == 0) return t + '0';

    // d.dddddddddddddde±x: 15 significant digits, correctly rounded, locale-free.
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(valore), std::chars_format::scientific, 14);
    const std::string s(buf, r.ptr);
    const size_t pos_e = s.find('e');
    // Joins the digits around the point: 150 arrives as 1.50000000000000e+02 and, once the zeros
    // are trimmed, leaves digits 15 and exponent 2.
    std::string cifre = s.substr(0, 1) + s.substr(2, pos_e - 2);
    const int esponente = std::stoi(s.substr(pos_e + 1));
    while (cifre.size() > 1 && cifre.back() == '0')
        cifre.pop_back();

    // The value is d.ddd * 10^esponente: the point stands after esponente + 1 digits.
    const int n = int(cifre.size());
    if (esponente < 0) {
        t += '.';
        // 0.05 has exponent -2, so one zero goes between the point and the 5.
        t += Testo(-esponente - 1, '0');
        t += Testo(cifre.data(), n);
    } else if (esponente + 1 >= n) {
        t += Testo(cifre.data(), n);
        // Puts back the zeros trimmed above: digits 15 with exponent 2 need one, giving 150.
        t += Testo(esponente + 1 - n, '0');
    } else {
        t += Testo(cifre.data(), esponente + 1);
        t += '.';
        t += Testo(cifre.data() + esponente + 1, n - esponente - 1);
    }
    return t;
}

Testo cifre(long long valore)
{
    return Testo::number(valore);
}

Testo togli_blank_finali(const Testo& testo)
{
    qsizetype n = testo.size();
    while (n > 0 && testo[n - 1] == ' ')
        --n;
    return testo.left(n);
}
