/*
 * Turns an analysed results message into a record for the store, decoding its texts from cp1252;
 * the fingerprint covers the message bytes themselves, before any decoding.
 */
#include "server/esiti/record_esiti.h"

#include "core/cp1252.h"

#include <QCryptographicHash>

QString impronta_esito(const Testo& chiaro)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(chiaro, QCryptographicHash::Sha256).toHex());
}

EsitoRegistrato esito_dal_messaggio(const AnalisiEsiti& a, const Testo& chiaro)
{
    EsitoRegistrato e;
    e.nome = da_cp1252(a.esito.nome);
    e.ip_messaggio = da_cp1252(a.esito.ip_messaggio);
    e.esatte = a.esito.esatte;
    e.totale = a.esito.totale;
    e.errate = a.esito.errate;
    e.impronta = impronta_esito(chiaro);
    return e;
}
