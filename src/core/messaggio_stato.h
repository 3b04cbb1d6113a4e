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
//   <further lines "key value", each only when it has something to say>
//   fine
//
// The "avvisi" line is left out when the PC has nothing to report, so that such a status is
// byte for byte what servers before it read. The further lines are read by key, in any order,
// and a key this side does not know is skipped, so that later fields reach older readers
// unharmed. Known ones:
//   ricominciata 1     the journal of an interrupted test was damaged: a new test started
//   extra <seconds>    the time added to this PC's limit so far
//   ordini <16 hex>    a fresh nonce: the server's reply carries authenticated orders
//   dopo_tempo <hex>   once the questions are over: those confirmed after the time ran out
//                      (option A, not the student's choice); digit k (0-based, lowercase
//                      hex) holds questions 4k+1 (1), 4k+2 (2), 4k+3 (4), 4k+4 (8); "0": none
//
// A reply to a status without "ordini" is the first line again and then "OK" or "FINE" (end the
// test now), LF-ended, as before. A reply to one with it is the order, authenticated:
//   \x01QUADRIVO STATO 1
//   OK|FINE
//   extra <seconds>    (only when the teacher added time: the total for this PC)
//   mac <32 hex>       HMAC-SHA256, cut to 16 bytes, of the nonce, the name and the lines above
// keyed from the questionnaire's delivery password: a classmate who can send datagrams cannot
// make one that passes, and one copied from another PC's or an older exchange does not fit the
// nonce.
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
    // The journal found at start was damaged: it was set aside and a new test began.
    bool ricominciata = false;
    int extra_s = 0; // seconds added to this PC's time limit, as the PC applied them
    Testo nonce;     // 16 hex digits asking for an authenticated reply; empty: the classic one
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

// The orders of an authenticated reply.
struct OrdineStato
{
    RispostaStato risposta = RispostaStato::Nessuna; // Nessuna: no valid reply
    int extra_s = 0;                                 // the total time added to this PC's limit
    bool operator==(const OrdineStato&) const = default;
};
// Past this a reply is no reply: it stays shorter than any status that asks for it.
constexpr int massimo_byte_risposta = 96;
// The key of the orders for this test, from the questionnaire's delivery password field.
QByteArray chiave_ordini(const Testo& pwd_consegna);
// The reply to `stato` (which carries a nonce) with `ordine`, authenticated with `chiave`.
Testo componi_ordine(const OrdineStato& ordine, const MessaggioStato& stato,
                     const QByteArray& chiave);
// The order in `chiaro` when it is a reply to `stato` authenticated with `chiave`; Nessuna
// otherwise.
OrdineStato analizza_ordine(const Testo& chiaro, const MessaggioStato& stato,
                            const QByteArray& chiave);

// The Italian word of a state as the page and the log show it.
QString nome_stato_prova(StatoProva s);
