#include "server/esiti/record_esiti.h"

#include <QCryptographicHash>

QString impronta_esito(const Testo& chiaro)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(chiaro, QCryptographicHash::Sha256).toHex());
}
