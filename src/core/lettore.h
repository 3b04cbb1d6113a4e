#pragma once

#include "core/testo.h"

#include <QtGlobal>

#include <optional>

// Field reader over a byte text. Positions are 1-based; `posizione` is -1 at the end.
// Returns the next field (up to, not including, the next LF), moves both `i` and `posizione`
// past that LF, or returns the empty text and sets `posizione` to -1 when no LF follows.
Testo spezza_str(const Testo& dati, qint32& i, qint32& posizione);

// True when every character is a blank (code 32); the empty text is blank.
bool riga_vuota(const Testo& riga);

// Markers of a question's head line, both searched from character 10 on.
struct MarcatoreMedia
{
    bool presente = false; // a "[" was found
    Testo tipo;            // "link", "imma", "altr" or "erro"
    Testo nome;            // up to the "]" or the end of the line, not cut to 80
};
MarcatoreMedia marcatore_media(const Testo& riga_testa);

// The text after "(tempo=" up to ")" or the end of the line; nullopt when there is no marker.
std::optional<Testo> marcatore_tempo(const Testo& riga_testa);
