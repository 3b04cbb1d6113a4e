#pragma once

#include <QByteArray>

// Every text of the system is a byte string: one byte per character, Windows-1252 for the
// Italian texts, and every code 0..255 (0, CR and LF included) survives storing and joining.
using Testo = QByteArray;

// CR LF, the line end of every composed text.
inline const Testo CRLF = Testo("\r\n", 2);
