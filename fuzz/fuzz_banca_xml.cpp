// The Moodle XML reader on any input; see fuzz_banca_comune.h for what must hold.
#include "fuzz_banca_comune.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    verifica_banca(dati, n, FormatoBanca::Xml);
    return 0;
}
