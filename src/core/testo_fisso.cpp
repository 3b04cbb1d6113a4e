/*
 * Copies a template byte by byte, putting the matching value in place of each numbered mark.
 */
#include "core/testo_fisso.h"

Testo riempi(const Testo& modello, std::initializer_list<Testo> valori)
{
    Testo r;
    r.reserve(modello.size());
    for (qsizetype k = 0; k < modello.size(); ++k) {
        const char c = modello[k];
        if (c == '%' && k + 1 < modello.size() && modello[k + 1] >= '1' && modello[k + 1] <= '9') {
            const qsizetype n = modello[k + 1] - '1';
            // With two values given, "%3" has no match and stays in the text as written.
            if (n < qsizetype(valori.size())) {
                r += *(valori.begin() + n);
                ++k;
                continue;
            }
        }
        r += c;
    }
    return r;
}
