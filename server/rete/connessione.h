#pragma once

#include "core/esiti.h"
#include "core/messaggio_stato.h"
#include "core/protocollo.h"
#include "core/testo.h"

#include <QString>

// The rules one connection is judged by, the same for all of them.
struct RegoleConnessione
{
    int chiave = 0;            // unscrambles what comes in
    Testo codice;              // the access code
    AttesiEsiti attesi;        // what a results message must match
    bool kill_a_tutti = false; // every download gets KILL
    // Longest time a connection may take to send what it has to send, or to read its reply.
    int attesa_ms = 10000;
    // Ten bytes that are not the code may be the start of a results message: this long
    // without more bytes and they are taken as a download with a wrong code.
    int quiete_ms = 500;
    // Bigger than any results message a client can compose: past this a message is no client's.
    int massimo_byte = massimo_byte_esiti;
    // After a KILL for a wrong access code, how long what the connection still sends is kept:
    // a results message whose first ten bytes came alone.
    int attesa_dopo_kill_ms = 2000;
};

// What a connection asks of whoever holds its socket.
struct Passo
{
    enum class Cosa {
        Niente,
        Questionario, // send the questionnaire, then close
        Kill,         // send KILL; with `forse_esiti` a results message may still follow
        Registra,     // a complete, valid result in `esiti`: store it, then acknowledge
        Scarta,       // refused: keep what came (always when `sempre`), say `motivo`, close
        Stato,        // a complete status in `stato`: file it, reply, close
        StatoErrato,  // a status that can never be valid (`motivo`): close without a reply
        Chiudi        // close; `evento` says what to tell the log
    };
    enum class Evento {
        Nessuno,
        Muta,            // nothing came in time
        PochiByte,       // a few bytes came, then nothing in time
        ChiusaPochiByte, // a few bytes came, then the client closed
        StatoIncompleto, // a status that did not end in time
        RispostaNonLetta // the reply was not taken in time
    };
    Cosa cosa = Cosa::Niente;
    Evento evento = Evento::Nessuno;
    QString motivo;
    bool sempre = false;
    bool forse_esiti = false;
    AnalisiEsiti esiti;
    MessaggioStato stato;
};

// One client connection's phases, without a socket: bytes, the client's close and the passing
// of time go in, and what to do comes out as a `Passo`. The times are in ms on the caller's
// clock, never 0.
class MacchinaConnessione
{
  public:
    enum class Fase {
        Attesa,        // nothing decided yet
        Esiti,         // more than ten bytes: a results message
        Registrazione, // a valid result waits for its commit
        Stato,         // a PC's status
        DopoKill,      // KILL sent for a wrong code; what still comes is kept, not answered
        Chiusura       // the reply is on its way; nothing more is read
    };

    MacchinaConnessione(const RegoleConnessione& regole, qint64 ora);

    Passo ricevuti(const Testo& nuovi, qint64 ora);
    Passo chiusa_dal_client();
    // The quiet after ten bytes is over, or the connection's time is up. Each clears its
    // deadline; the caller checks them with `quiete()` and `scadenza()`.
    Passo fine_quiete(qint64 ora);
    Passo fine_attesa();

    // The reply (questionnaire, KILL, acknowledgement, status reply) is on its way: the client
    // has the usual time to take it.
    void risposta_in_corso(qint64 ora);
    // After a KILL, the sending side was closed: what the client still sends is kept a while.
    void dopo_kill(qint64 ora);

    Fase fase() const { return fase_; }
    const Testo& chiaro() const { return chiaro_; }
    qint64 scadenza() const { return scadenza_; }
    qint64 quiete() const { return quiete_; }

  private:
    Passo rispondi(bool kill, qint64 ora);
    Passo leggi_stato(qint64 ora);
    Passo scarta(const QString& motivo, bool sempre = false);
    Passo fine_dopo_kill();
    void aggiungi(const Testo& cifrati);

    const RegoleConnessione& regole_;
    Fase fase_ = Fase::Attesa;
    Testo chiaro_; // everything received, unscrambled
    qint64 scadenza_ = 0;
    qint64 quiete_ = 0;
};
