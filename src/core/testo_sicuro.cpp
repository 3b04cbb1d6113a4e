/*
 * Rewrites a string so that characters which are invisible or move the text show as backslash
 * codes. A first scan returns the string as it is when nothing needs care; otherwise a second pass
 * builds the escaped copy.
 */
#include "core/testo_sicuro.h"

namespace {

bool da_mostrare_in_codice(char32_t c)
{
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) return true;
    // Format characters (bidirectional controls, zero-width joiners...), line and paragraph
    // separators, and the replacement for unpaired surrogates are invisible or move text.
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Other_Format || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph || cat == QChar::Other_Surrogate;
}

} // namespace

QString testo_visibile(const QString& testo)
{
    bool pulito = true;
    // Surrogates count here even in valid pairs, since only the second pass joins the halves and
    // judges the whole character; a harmless pair comes out unchanged.
    for (const QChar c : testo)
        if (c == QLatin1Char('\\') || da_mostrare_in_codice(c.unicode()) || c.isSurrogate()) {
            pulito = false;
            break;
        }
    if (pulito) return testo; // the common case: nothing to copy

    QString r;
    r.reserve(testo.size() + 16);
    const qsizetype n = testo.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = testo[i];
        char32_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && testo[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(c, testo[i + 1]);
            if (da_mostrare_in_codice(u)) {
                r += QStringLiteral("\\U%1").arg(uint(u), 8, 16, QLatin1Char('0'));
            } else {
                r += c;
                r += testo[i + 1];
            }
            ++i;
            continue;
        }
        // Doubled so that a typed "\x0a" cannot be mistaken for an escaped line feed.
        if (c == QLatin1Char('\\'))
            r += QStringLiteral("\\\\");
        else if (c.isSurrogate())
            r += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else if (u <= 0xff && da_mostrare_in_codice(u))
            r += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (da_mostrare_in_codice(u))
            r += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            r += c;
    }
    return r;
}
