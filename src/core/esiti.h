#pragma once

#include "core/protocollo.h"
#include "core/testo.h"

#include <QList>
#include <QString>

// The results message a client sends, unscrambled: how the client composes it and how the
// server reads it. Pure.

// What the results check needs to know of each question.
struct DatiDomanda
{
    int risposte = 0; // answers in use (the first ones)
    int corretta = 0; // 1..risposte
};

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

// The score line: right answers and questions, each as numero_in_testo, two blanks between.
Testo riga_punteggio(int esatte, int totale);

// The message: the password field as it is (never trimmed), "name.address", the score text, an
// empty line, then one line per wrong answer in the order given; every line ends with CR LF.
Testo componi_esiti(const Testo& pwd_consegna, const Testo& nome, const Testo& ip,
                    const Testo& punteggio, const QList<RispostaErrata>& errate);

// The same from a parsed result, its score line composed from its numbers.
Testo componi_esiti(const Testo& pwd_consegna, const EsitoStudente& esito);
