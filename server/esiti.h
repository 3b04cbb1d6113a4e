#pragma once

#include "core/testo.h"
#include "server/questionario.h"

#include <QList>
#include <QString>

// The results message a client sends, unscrambled, and how the server reads it. Pure.

struct RispostaErrata
{
    int domanda = 0;  // question number in questionnaire order
    int risposta = 0; // answer number chosen, in questionnaire order
    bool operator==(const RispostaErrata&) const = default;
};

struct EsitoStudente
{
    Testo nome;         // as typed, Windows-1252
    Testo ip_messaggio; // the address the client reported
    int esatte = 0;
    int totale = 0;
    QList<RispostaErrata> errate; // in the order they were given
};

// What the server knows in advance about every valid message.
struct AttesiEsiti
{
    Testo pwd_consegna; // the 12-character field
    QList<DatiDomanda> domande;
};

struct AnalisiEsiti
{
    enum class Stato {
        Incompleto, // a prefix of a message that may still become valid
        Completo,   // a whole, valid message
        Errato      // can never become valid: refuse it
    };
    Stato stato = Stato::Incompleto;
    QString motivo; // why it is not Completo
    EsitoStudente esito;
};

// Reads a results message received so far. With `finito` set no more bytes will come, so an
// incomplete message is Errato. Never reports the password itself.
AnalisiEsiti analizza_esiti(const Testo& chiaro, const AttesiEsiti& attesi, bool finito);

// The score in hundredths as the client shows it (without the sign place).
Testo punteggio_centesimi(int esatte, int totale);

// The message as a client composes it; for tests and the load benchmark.
Testo componi_esiti(const Testo& pwd_consegna, const EsitoStudente& esito);
