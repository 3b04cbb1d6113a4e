// Built by CTest, never by default: case 0 builds, every other case must not (a fixed text the
// code page cannot hold, or typed as a plain literal whose bytes depend on the compiler).
#include "core/testo_fisso.h"

#if CASO == 0
constexpr TestoFisso testo = u8"è €";
#elif CASO == 1
constexpr TestoFisso testo = u8"a → b";
#elif CASO == 2
constexpr TestoFisso testo = "è";
#elif CASO == 3
constexpr TestoFisso testo = u8"\U0001F600";
#endif

int main()
{
    return testo.size() == 3 ? 0 : 1;
}
