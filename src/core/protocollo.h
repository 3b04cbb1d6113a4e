#pragma once

#include "core/testo.h"

// The words client and server share on the wire and on disk. Both programs take them from here,
// so that neither can change one alone.

// The access code a client sends first, unscrambled: exactly this many bytes.
inline constexpr int lunghezza_codice = 10;

// The delivery password field that opens a results message: always this many bytes, blanks
// included.
inline constexpr int larghezza_password = 12;

// The longest results message a server takes, unscrambled; a longer one is refused, whether it
// comes by network or from a rescue file.
inline constexpr int massimo_byte_esiti = 8192;

// The port a server address without one means.
inline constexpr int porta_predefinita = 100;

// A questionnaire text that begins with this refuses the client, which then ends.
inline const Testo prefisso_kill = Testo("KILL");

// The whole refusal the server sends: it must pass the client's size check (more bytes than
// header field 6 declares) before the client looks at its first four characters.
inline const Testo risposta_kill = prefisso_kill + Testo("\n\n\n\n\n0\n");

// The server's reply once a results message is stored; the client only waits for some reply.
inline const Testo risposta_conferma = Testo("OK");

// A media file lies in `media` under its name with this in front, scrambled.
inline constexpr char prefisso_media = '_';
