#pragma once

#include "core/testo.h"

#include <QString>

// What a listener tells whoever decides about its connections (the server), whatever the
// platform. A connection is named by an int: its descriptor on Linux, a number of the
// listener's own elsewhere. Each call comes from the event loop, one at a time.
class DestinatarioAscolto
{
  public:
    // Asked before each accept: true when no more are to be taken for now (the server pauses
    // the listener, and resumes it when one closes).
    virtual bool al_massimo() = 0;
    // A connection from `indirizzo` is there; false closes it at once, unserved.
    virtual bool ammetti(const QString& indirizzo) = 0;
    virtual void nuova_connessione(int presa, const QString& indirizzo, quint16 porta) = 0;
    virtual void ricevuti(int presa, const Testo& dati) = 0;
    // The client closed or reset its end.
    virtual void chiusa_dal_client(int presa) = 0;
    // What was left to send has gone, or the connection failed and nothing more can go.
    virtual void inviato(int presa) = 0;
    // The system refused to accept (out of descriptors or memory): `errore` says why.
    virtual void accettazione_fallita(const QString& errore) = 0;

  protected:
    ~DestinatarioAscolto() = default;
};
