/*
 * Hands the line unchanged to the function given, or else stamps it, converts it to the local
 * encoding and flushes standard error.
 */
#include "server/rete/registro.h"

#include <QDateTime>

#include <cstdio>

void Registro::scrivi(const QString& riga) const
{
    if (destinazione_) {
        destinazione_(riga);
        return;
    }
    const QByteArray r =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + riga +
         QLatin1Char('\n'))
            .toLocal8Bit();
    std::fwrite(r.constData(), 1, size_t(r.size()), stderr);
    std::fflush(stderr);
}
