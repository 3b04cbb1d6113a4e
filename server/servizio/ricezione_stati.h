#pragma once

#include "core/messaggio_stato.h"
#include "core/testo.h"
#include "server/rete/datagramma_stato.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class QUdpSocket;

// The PCs' statuses in datagrams on the port of the downloads: no connection to accept, read
// and close for each. A datagram is not read at once: the ones of the next few milliseconds are
// read with it, so a class of thousands wakes the server a few times a second instead of once a
// status. Only a status that was taken is answered, and the reply is shorter than any status:
// a forged sender address cannot turn the server into an amplifier.
class RicezioneStati : public QObject
{
    Q_OBJECT

  public:
    struct Uso
    {
        // Files a status from `indirizzo`; the reply it gets (in clear), or nothing when it was
        // not taken.
        std::function<std::optional<Testo>(const MessaggioStato&, const QString&)> registra;
        // A per-address event for the log's summaries: address, kind, line.
        std::function<void(const QString&, const QString&, const QString&)> evento;
        std::function<void(const QString&)> annota;
        std::function<qint64()> adesso; // ms, the server's clock
    };

    RicezioneStati(int chiave, int massimo_per_indirizzo, int raccolta_ms, Uso uso,
                   QObject* parent = nullptr);

    // Binds where the downloads are served, so that a firewall rule for the port covers both.
    // When it cannot, the log says so and the page sees the PCs only as they deliver.
    void apri(const QHostAddress& indirizzo, quint16 porta);
    void chiudi();

  private:
    void leggi();

    LettoreStati lettore_;
    Uso uso_;
    int chiave_;
    QUdpSocket* presa_ = nullptr;
    QTimer* timer_ = nullptr;
};
