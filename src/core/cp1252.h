#pragma once

#include "core/testo.h"

#include <QString>

// Windows-1252 at the edge where a byte text meets a control, a dialog or the keyboard.
// The five codes that Windows-1252 leaves undefined map to the C1 controls of the same value,
// so every byte survives a round trip.
QString da_cp1252(const Testo& testo);

// A file a teacher wrote: valid UTF-8 is read as UTF-8 (a byte-order mark dropped), anything
// else as Windows-1252; *utf8 (when given) tells which.
QString da_utf8_o_cp1252(const QByteArray& contenuto, bool* utf8 = nullptr);

// Characters that Windows-1252 cannot hold become "?"; *perso (when given) tells that happened.
Testo a_cp1252(const QString& testo, bool* perso = nullptr);
// The characters of `testo` that Windows-1252 cannot hold, listed once each as "c" (U+XXXX).
QString non_rappresentabili(const QString& testo);

// A byte text as a control or a dialog shows it: CR LF is a line break, the rest is decoded
// from Windows-1252. A lone CR (fields read from a file with CR LF line ends keep theirs) is
// dropped, or becomes a blank where fixed-width fields must keep their columns.
enum class CrIsolato { Togli, Blank };
QString per_schermo(const Testo& testo, CrIsolato cr = CrIsolato::Togli);
