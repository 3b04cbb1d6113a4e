#pragma once

#include "core/testo.h"

// Whether an unscrambled reply can be a questionnaire at all: its six header lines hold
// passwords, a port and a size, text and numbers that a teacher typed, never control
// characters. A reply unscrambled with another start value than the server's comes out as
// noise, and noise is almost certain to hold some. Tabs are allowed, and a CR right before the
// LF is part of a CR LF line end. With fewer than six lines the whole text is the header.
bool intestazione_plausibile(const Testo& chiaro);
