#include "core/cp1252.h"

#include <QStringDecoder>

#include <QStringList>

namespace {

// 0x80..0x9F; the five codes Windows-1252 leaves undefined keep the C1 control of their value.
constexpr char16_t da_80_a_9f[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

// The byte for one UTF-16 unit, or -1 when Windows-1252 has none.
int byte_di(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int k = 0; k < 32; ++k)
        if (da_80_a_9f[k] == u) return 0x80 + k;
    return -1;
}

} // namespace

QString da_cp1252(const Testo& testo)
{
    QString s(testo.size(), Qt::Uninitialized);
    QChar* d = s.data();
    for (qsizetype k = 0; k < testo.size(); ++k) {
        const uchar b = uchar(testo[k]);
        d[k] = (b >= 0x80 && b <= 0x9F) ? QChar(da_80_a_9f[b - 0x80]) : QChar(b);
    }
    return s;
}

Testo a_cp1252(const QString& testo, bool* perso)
{
    Testo t;
    t.reserve(testo.size());
    bool mancato = false;
    for (qsizetype k = 0; k < testo.size(); ++k) {
        const QChar c = testo[k];
        // A character outside the BMP is one character: one "?", not one per surrogate.
        if (c.isHighSurrogate() && k + 1 < testo.size() && testo[k + 1].isLowSurrogate()) ++k;
        const int b = byte_di(c.unicode());
        if (b < 0) {
            mancato = true;
            t += '?';
        } else {
            t += char(b);
        }
    }
    if (perso) *perso = mancato;
    return t;
}

QString per_schermo(const Testo& testo, CrIsolato cr)
{
    Testo t = testo;
    t.replace("\r\n", "\n");
    if (cr == CrIsolato::Blank)
        t.replace('\r', ' ');
    else
        t.replace('\r', "");
    return da_cp1252(t);
}

QString non_rappresentabili(const QString& testo)
{
    QStringList visti;
    for (const char32_t cp : testo.toUcs4()) {
        const QString c = QString::fromUcs4(&cp, 1);
        bool perso = false;
        a_cp1252(c, &perso);
        const QString voce =
            QStringLiteral("\"%1\" (U+%2)").arg(c, QString::number(uint(cp), 16).toUpper());
        if (perso && !visti.contains(voce)) visti.append(voce);
    }
    return visti.join(QStringLiteral(", "));
}

QString da_utf8_o_cp1252(const QByteArray& contenuto, bool* utf8)
{
    QStringDecoder decodifica(QStringDecoder::Utf8);
    QString testo = decodifica.decode(contenuto);
    const bool valido = !decodifica.hasError();
    if (utf8) *utf8 = valido;
    if (!valido) return da_cp1252(contenuto);
    if (testo.startsWith(QChar(0xFEFF))) testo.remove(0, 1);
    return testo;
}
