#include "core/lettore.h"

#include <algorithm>
#include <limits>

Testo spezza_str(const Testo& dati, qint32& i, qint32& posizione)
{
    if (posizione != -1) {
        // A start before the text searches from its first character.
        const qsizetype da = std::max<qsizetype>(posizione, 1) - 1;
        const qsizetype lf = da < dati.size() ? dati.indexOf('\n', da) : -1;
        // A position past what a Long can hold counts as the end too.
        posizione = (lf < 0 || lf >= std::numeric_limits<qint32>::max() - 1) ? -1 : qint32(lf + 1);
    }
    if (posizione == -1) return {};

    // Callers pass i == posizione before the search; a stray i outside 1..LF gives no characters
    // from outside the field.
    const qint32 inizio = std::clamp<qint32>(i, 1, posizione);
    Testo campo = dati.mid(inizio - 1, posizione - inizio);
    posizione += 1;
    i = posizione;
    return campo;
}

bool riga_vuota(const Testo& riga)
{
    return std::all_of(riga.cbegin(), riga.cend(), [](char c) { return c == ' '; });
}

namespace {

// Markers count only from the 10th character of the head line on.
constexpr qsizetype inizio_marcatori = 9;

// From `da` up to, not including, the first `fine` (or the end of the line).
Testo fino_a(const Testo& riga, qsizetype da, char fine)
{
    if (da >= riga.size()) return {};
    const qsizetype f = riga.indexOf(fine, da);
    return riga.mid(da, (f < 0 ? riga.size() : f) - da);
}

} // namespace

MarcatoreMedia marcatore_media(const Testo& riga_testa)
{
    MarcatoreMedia m;
    const qsizetype k = riga_testa.indexOf('[', inizio_marcatori);
    if (k < 0) return m;
    m.presente = true;
    m.tipo = "erro";
    if (k + 1 < riga_testa.size()) {
        switch (riga_testa[k + 1]) {
        case 'L':
            m.tipo = "link";
            break;
        case 'I':
            m.tipo = "imma";
            break;
        case 'A':
            m.tipo = "altr";
            break;
        default:
            break;
        }
    }
    // The character after the kind letter is a separator, whatever it is.
    m.nome = fino_a(riga_testa, k + 3, ']');
    return m;
}

std::optional<Testo> marcatore_tempo(const Testo& riga_testa)
{
    constexpr QByteArrayView apertura("(tempo=");
    const qsizetype k = riga_testa.indexOf(apertura, inizio_marcatori);
    if (k < 0) return std::nullopt;
    return fino_a(riga_testa, k + apertura.size(), ')');
}
