#pragma once

#include <QHostAddress>
#include <QString>

// A peer's address as the log, the store and the page write it: IPv4 also when it came over an
// IPv6 socket (as ::ffff:a.b.c.d), so that one PC is one name everywhere.
inline QString indirizzo_scritto(const QHostAddress& indirizzo)
{
    bool ipv4 = false;
    const quint32 v4 = indirizzo.toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(v4).toString() : indirizzo.toString();
}
