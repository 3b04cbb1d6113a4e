/*
 * Converts between Windows-1252 bytes and QString, one byte to one QChar. Only 0x80 to 0x9F need
 * the table, as the other bytes equal their code points. `non_rappresentabili` puts each character
 * through `a_cp1252`, so its list matches what that conversion loses.
 */
#include "core/cp1252.h"

#include "core/testo_fisso.h"

#include <QStringDecoder>

#include <QStringList>

QString da_cp1252(const Testo& testo)
{
    QString s(testo.size(), Qt::Uninitialized);
    QChar* d = s.data();
    for (qsizetype k = 0; k < testo.size(); ++k) {
        const uchar b = uchar(testo[k]);
        d[k] = (b >= 0x80 && b <= 0x9F) ? QChar(cp1252_da_80_a_9f[b - 0x80]) : QChar(b);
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
        const int b = cp1252_byte_di(c.unicode());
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
    // Pairs go first: with `Blank`, replacing the lone CRs earlier would leave a stray blank
    // before each line break.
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
    // By code point, so a character outside the BMP is listed once and not as two surrogates.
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
    // Starts again from the bytes, as the failed decoding has lost some. A 0xE8 followed by a
    // blank is invalid UTF-8 and reads here as "è".
    if (!valido) return da_cp1252(contenuto);
    if (testo.startsWith(QChar(0xFEFF))) testo.remove(0, 1);
    return testo;
}
