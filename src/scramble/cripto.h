#pragma once

#include "core/testo.h"

#include <QString>

// Text scrambler: XOR each byte with a key that starts at S, counts down to 1 and starts again.
// Its own inverse; every message starts the key afresh.
void cripto_testo(Testo& buffer, int chiave_iniziale);

// File scrambler, in place: the byte at offset b (0..n-2) is XORed with S - ((b + 1) mod S);
// the last byte never changes. A file that cannot be opened is left as it is; a missing file in
// an existing directory is created empty. Its own inverse.
void cripto_file(const QString& nomefile, int chiave_iniziale);
