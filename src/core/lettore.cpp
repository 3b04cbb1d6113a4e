#include "core/lettore.h"

Testo spezza_str(const Testo&, qint32&, qint32& posizione) { posizione = -1; return {}; }
bool riga_vuota(const Testo&) { return true; }
MarcatoreMedia marcatore_media(const Testo&) { return {}; }
std::optional<Testo> marcatore_tempo(const Testo&) { return std::nullopt; }
