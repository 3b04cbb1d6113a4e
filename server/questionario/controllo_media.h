#pragma once

#include <QByteArray>

// What the check needs to know of a picture without decoding it: its size in pixels, from the
// header of a PNG, GIF, BMP or JPEG file.
bool dimensioni_immagine(const QByteArray& inizio, int& larghezza, int& altezza);

// The client's picture area, in pixels at 96 dots per inch: a larger picture is cut.
inline constexpr int larghezza_area_immagine = 833;
inline constexpr int altezza_area_immagine = 449;
