#pragma once

#include <QByteArray>
#include <QHttpServerRequest>

// What both pages read from a request.

// A header's value, its name in any case; empty when absent.
inline QByteArray intestazione(const QHttpServerRequest& request, const QByteArray& nome)
{
    for (const auto& [chiave, valore] : request.headers())
        if (chiave.compare(nome, Qt::CaseInsensitive) == 0) return valore;
    return {};
}

// For the token: the time taken does not tell how much of it was right.
inline bool uguali_a_tempo_costante(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) return false;
    unsigned char diverso = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diverso |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diverso == 0;
}
