// Numbers read from questionnaires, port texts and time markers: any bytes give a value, and the
// value survives being written back as the dialogs write it.
#include "core/numeri.h"
#include "verifica.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    const Testo testo(reinterpret_cast<const char*>(dati), qsizetype(n));
    const double v = valore_numerico(testo);
    VERIFICA(!std::isnan(v));

    bool fuori = false;
    const qint16 i = intero16(v, &fuori);
    if (!fuori)
        VERIFICA(double(i) == arrotonda_pari(v));
    else
        VERIFICA(i == -32768 || i == 32767);

    const Testo scritto = numero_in_testo(v);
    VERIFICA(!scritto.isEmpty());
    VERIFICA(scritto[0] == ' ' || scritto[0] == '-');
    if (std::isfinite(v)) {
        // 15 significant digits: reading the text back gives the value to within that precision.
        const double riletto = valore_numerico(scritto);
        VERIFICA(std::fabs(riletto - v) <= 2e-14 * std::fabs(v) || std::fabs(riletto - v) == 0);
        VERIFICA(!scritto.contains('e') && !scritto.contains('E'));
    }
    // Rounding never leaves the whole numbers, nor moves by more than a half.
    const double r = arrotonda_pari(v);
    if (std::isfinite(v)) VERIFICA(r == std::floor(r) && std::fabs(r - v) <= 0.5);
    return 0;
}
