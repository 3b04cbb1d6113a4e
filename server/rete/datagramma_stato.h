#pragma once

#include "core/messaggio_stato.h"
#include "core/testo.h"

#include <QHash>
#include <QString>

// What a status datagram asks of whoever holds the socket.
struct PassoStato
{
    enum class Cosa {
        Stato,           // a complete status in `stato`: file it, and reply if it is taken
        TroppoFrequenti, // over its address's cap for this second: ignore it
        Scartato         // not a status (`motivo`): no reply
    };
    Cosa cosa = Cosa::Scartato;
    QString motivo;
    MessaggioStato stato;
};

// The statuses that come in datagrams, without a socket: a datagram's bytes, its sender and
// the time go in, and what to do comes out. Each address may send so many a second; the key
// unscrambles each datagram on its own, as the client scrambles it. The times are in ms on the
// caller's clock.
class LettoreStati
{
  public:
    // `massimo_per_indirizzo` 0: no cap.
    LettoreStati(int chiave, int massimo_per_indirizzo)
        : chiave_(chiave), massimo_per_indirizzo_(massimo_per_indirizzo)
    {
    }

    PassoStato leggi(const Testo& cifrati, const QString& indirizzo, qint64 ora);

  private:
    int chiave_;
    int massimo_per_indirizzo_;
    // Datagrams from each address in the current second.
    QHash<QString, int> per_indirizzo_;
    qint64 secondo_ = -1;
};
