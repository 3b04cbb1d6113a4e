#pragma once

#include <QString>

// How a failed operation of the server reports itself: what kind of failure, for the caller to
// decide on, and the Italian message, for the log or the terminal. Callers decide by the kind,
// never by the words of the message.
enum class TipoErrore {
    Nessuno,
    Bloccato,   // another program holds the file or the row: the same step may work later
    Mancante,   // a file, a table or a database that is not there
    Malformato, // it is there but is not what it should be (another kind of file, a newer schema)
    Rifiutato,  // the other side said no (authentication, permissions, constraints)
    Altro,
};

struct Errore
{
    TipoErrore tipo = TipoErrore::Nessuno;
    QString messaggio;

    Errore() = default;
    Errore(TipoErrore t, QString m) : tipo(t), messaggio(std::move(m)) {}

    bool bloccato() const { return tipo == TipoErrore::Bloccato; }
    explicit operator bool() const { return tipo != TipoErrore::Nessuno; }
};
