#pragma once

#include "core/testo.h"

#include <QString>

// Windows-1252 at the edge where a byte text meets a control, a dialog or the keyboard.
// The five codes that Windows-1252 leaves undefined map to the C1 controls of the same value,
// so every byte survives a round trip.
QString da_cp1252(const Testo& testo);

// Characters that Windows-1252 cannot hold become "?"; *perso (when given) tells that happened.
Testo a_cp1252(const QString& testo, bool* perso = nullptr);
