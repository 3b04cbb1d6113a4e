#pragma once

#include "core/testo.h"

#include <QtGlobal>

// Numeric value of a text: blanks, tabs and LFs are ignored wherever they stand ("1 30" is 130);
// the longest beginning that forms a decimal number (sign, digits, "." and digits, exponent by
// E or D in either case with its own sign) gives the value; "&H" / "&O" (either case) introduce a
// non-negative hexadecimal / octal number; any other character ends the number; no number gives
// 0. The decimal point is "." whatever the locale. A value beyond the range of a double gives
// +-infinity, one below the smallest double gives 0: callers clamp.
double valore_numerico(const Testo& testo);

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Non-finite values (NaN, infinities) give 0.
double arrotonda_pari(double valore);

// Rounding to a 16-bit Integer. A value that does not fit is clamped to -32768..32767 (+inf to
// 32767, -inf to -32768, NaN to 0) and *fuori, when given, is set to true; it is set to false
// when the value fits.
qint16 intero16(double valore, bool* fuori = nullptr);

// Text of a number as the dialogs show it: a blank (the sign place) or "-", then the digits,
// rounded to 15 significant digits, plain notation (never an exponent), no trailing zeros, no
// point for a whole value, no 0 before the point (1/3 -> " .333333333333333", -0.5 -> "-.5").
// Values that are no number read " n.d." (NaN), " inf" and "-inf".
Testo numero_in_testo(double valore);

// The same as plain digits without the sign place, for numbers joined "as plain digits".
Testo cifre(long long valore);

// Removes blanks (code 32) at the end only; tabs, CR and leading blanks stay.
Testo togli_blank_finali(const Testo& testo);
