#pragma once

#include "core/testo.h"

#include <QString>

// Start values are 1..255 (checked when the settings are read); a value outside is clamped.

// Text scrambler: XOR each byte with a key that starts at S, counts down to 1 and starts again.
// Its own inverse; every message starts the key afresh. The length never changes.
void cripto_testo(Testo& buffer, int chiave_iniziale);

// File scrambler, in place: the byte at offset b (0..n-2) is XORed with S - ((b + 1) mod S);
// the last byte never changes, so files of 0 or 1 byte stay as they are. Its own inverse.
// A file that cannot be opened for reading and writing is left as it is; a missing file in an
// existing directory is created empty; a missing directory gets nothing.
// Works in blocks. When a read or write fails midway (a damaged disk, a file that shrinks), the
// bytes already changed are changed back, so the file is left as it was found rather than half
// scrambled (as far as the disk still lets us write).
void cripto_file(const QString& nomefile, int chiave_iniziale);
