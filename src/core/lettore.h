#pragma once

#include "core/testo.h"

#include <QtGlobal>

#include <optional>

// Field reader over a byte text. Positions are 1-based; `posizione` is -1 at the end.
// Searches the next LF at or after `posizione`, returns the characters from `i` up to (not
// including) it, and moves both `i` and `posizione` past it. When no LF follows it returns the
// empty text, sets `posizione` to -1 and leaves `i`; once -1, every call returns the empty text.
// Characters after the last LF never form a field; a CR before the LF stays in the field.
Testo spezza_str(const Testo& dati, qint32& i, qint32& posizione);

// True when every character is a blank (code 32); the empty text is blank. Tabs, CR and
// non-breaking spaces are not blanks.
bool riga_vuota(const Testo& riga);

// Markers of a question's head line, both searched from character 10 on (case-sensitive).
struct MarcatoreMedia
{
    bool presente = false; // a "[" was found at character 10 or later
    Testo tipo;            // "link", "imma", "altr" or "erro"; empty when not presente
    Testo nome;            // from the 3rd character after "[" up to "]" or the end; not cut to 80
};
MarcatoreMedia marcatore_media(const Testo& riga_testa);

// The text after "(tempo=" up to ")" or the end of the line; nullopt when there is no marker.
std::optional<Testo> marcatore_tempo(const Testo& riga_testa);
