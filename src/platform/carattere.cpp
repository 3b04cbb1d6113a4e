#include "platform/carattere.h"

#include <QFontInfo>

std::optional<QFont> carattere_finestra()
{
#ifdef Q_OS_WIN
    // Windows' dialog face (Segoe UI 9) is wider than the 8-point face the layout was drawn for.
    // Arial is on every Windows PC, and Liberation Sans has its very advances, so the fit of
    // every caption is the same where only that one is installed (tests under Wine).
    for (const QString famiglia : {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}) {
        QFont f(famiglia);
        f.setPointSizeF(8.0);
        f.setStyleHint(QFont::SansSerif);
        if (QFontInfo(f).family().compare(famiglia, Qt::CaseInsensitive) == 0) return f;
    }
#endif
    return std::nullopt;
}
