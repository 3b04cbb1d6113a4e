#pragma once

#include <QString>

// Small helpers the bank readers share.

// Each paragraph (separated by '\n') with its blanks simplified; empty paragraphs at either end
// dropped.
QString normalizza_testo(const QString& testo);

// The plain text of a piece of HTML: tags removed, <br> and the end of a paragraph become
// paragraph breaks, character references resolved.
QString testo_da_html(const QString& html);
