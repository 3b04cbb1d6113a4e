/*
 * Scans a text byte by byte, up to its sixth LF, and refuses it at the first disallowed control
 * byte.
 */
#include "core/intestazione.h"

bool intestazione_plausibile(const Testo& chiaro)
{
    int righe = 0;
    for (qsizetype k = 0; k < chiaro.size() && righe < 6; ++k) {
        // Unsigned, so bytes from 128 up count as text and not as negative control codes.
        const auto c = quint8(chiaro.at(k));
        if (c == '\n') {
            ++righe;
            continue;
        }
        if (c == '\r' && k + 1 < chiaro.size() && chiaro.at(k + 1) == '\n') continue;
        if ((c < 32 && c != '\t') || c == 127) return false;
    }
    return true;
}
