#pragma once

#include "core/testo.h"

#include <QtGlobal>

// Numeric value of a text: blanks, tabs and LFs are ignored wherever they stand; the longest
// beginning that forms a decimal number (sign, digits, "." and digits, exponent by E or D) gives
// the value; "&H" / "&O" introduce a hexadecimal / octal number; no number gives 0. The decimal
// point is "." whatever the locale.
double valore_numerico(const Testo& testo);

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Non-finite values give 0.
double arrotonda_pari(double valore);

// Rounding to a 16-bit Integer. A value that does not fit is clamped to -32768..32767 and
// *fuori (when given) is set to true.
qint16 intero16(double valore, bool* fuori = nullptr);

// Text of a number as the dialogs show it: a blank (the sign place) or "-", then the digits,
// rounded to 15 significant digits, plain notation, no trailing zeros, no 0 before the point.
Testo numero_in_testo(double valore);

// The same as plain digits without the sign place, for numbers joined "as plain digits".
Testo cifre(long long valore);

// Removes blanks (code 32) at the end only; tabs, CR and leading blanks stay.
Testo togli_blank_finali(const Testo& testo);
