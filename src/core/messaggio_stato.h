#pragma once

#include "core/testo.h"

#include <QList>
#include <QString>

#include <optional>

// The status a client sends while a test runs, and the server's reply. Both sides use this one
// composer and parser. The text is scrambled like every other message. A status travels in one
// datagram to the port of the downloads, and its reply in one datagram back; the server still
// takes one on a connection of its own.
//
// Unscrambled, a status is LF-ended lines in a fixed order:
//
//   \x01QUADRIVO STATO 1
//   nome <name as typed>
//   ip <the client's own address>
//   stato in_corso|finito|consegnato|consegna_fallita
//   ripreso 0|1
//   domanda <K> <N>
//   confermate <M>
//   tempo <seconds left, -1 unknown>
//   uscite <times the window was left> <seconds away in all>
//   avvisi copia_non_salvata|diario_non_scritto|both, in that order   (only when any)
//   dopo_tempo <hex digits>   (only once the questions are over, see below)
//   fine
//
// The "avvisi" line is left out when the PC has nothing to report, so that such a status is
// byte for byte what servers before it read. "dopo_tempo" lists the questions confirmed after
// the time ran out (option A, not the student's choice): digit k (0-based, lowercase hex) holds
// questions 4k+1 (1), 4k+2 (2), 4k+3 (4) and 4k+4 (8); "0" for none. Lines after the known ones
// and before "fine", "<word> <value>", are skipped: a later client may report more.
// The first byte is never a letter or digit, so no access code starts like it; its thirteenth
// byte is not CR, so no results message does either (their password field is followed by CR LF).
// The reply is the first line again and then "OK" or "FINE" (end the test now), LF-ended.

enum class StatoProva { InCorso, Finito, Consegnato, ConsegnaFallita };

struct MessaggioStato
{
    Testo nome;
    Testo ip;
    StatoProva stato = StatoProva::InCorso;
    bool ripreso = false; // the test was taken up again after the client stopped
    int domanda = 0;      // the question on screen, 1-based; 0 before the first
    int domande = 0;
    int confermate = 0;
    int secondi_rimasti = -1;
    int uscite = 0;
    int secondi_fuori = 0;
    // The rescue copy of the results could not be written: only the delivery holds them.
    bool copia_non_salvata = false;
    // The journal could not be written: a crash now loses the test.
    bool diario_non_scritto = false;
    // The questions (1-based, questionnaire order) confirmed after the time ran out; nullopt
    // when the client does not say (a test still running, an older client).
    std::optional<QList<int>> dopo_tempo;
    bool operator==(const MessaggioStato&) const = default;
};

// The first line: what tells a status from any other message.
extern const Testo intestazione_stato;
// Past this a status is refused.
constexpr int massimo_byte_stato = 512;
constexpr int massimo_byte_nome_stato = 120;

struct AnalisiStato
{
    enum class Esito {
        Incompleto, // may still become a valid status
        Completo,
        Errato
    };
    Esito esito = Esito::Incompleto;
    QString motivo;
    MessaggioStato stato;
};

// Bounds every number and field, so the composer may be handed anything.
Testo componi_stato(const MessaggioStato& s);
// Reads what arrived so far; with `finito` no more bytes will come.
AnalisiStato analizza_stato(const Testo& chiaro, bool finito);
// True when `chiaro` begins as a status does, or is a beginning of the first line no shorter
// than `minimo` bytes.
bool sembra_stato(const Testo& chiaro, qsizetype minimo = 13);

enum class RispostaStato { Nessuna, Ok, Fine };
Testo componi_risposta_stato(RispostaStato r);
RispostaStato analizza_risposta_stato(const Testo& chiaro);

// The Italian word of a state as the page and the log show it.
QString nome_stato_prova(StatoProva s);
