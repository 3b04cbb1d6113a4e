/*
 * Turns what QCommandLineParser reports after a failed parse into Italian text. Unknown options
 * come from the parser's own list, with their dashes put back; the other complaints are recognised
 * by how Qt's English text begins, and text that matches neither is returned unchanged.
 */
#include "server/opzioni.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Qt lists unknown names without dashes: "x" becomes "-x" and "media" becomes "--media".
QString con_trattini(const QString& nome)
{
    return (nome.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + nome;
}

} // namespace

QString errore_opzioni(const QCommandLineParser& p)
{
    const QStringList sconosciute = p.unknownOptionNames();
    if (!sconosciute.isEmpty()) {
        QStringList nomi;
        for (const QString& n : sconosciute)
            nomi.append(con_trattini(n));
        return (nomi.size() == 1 ? QStringLiteral("opzione sconosciuta: %1")
                                 : QStringLiteral("opzioni sconosciute: %1"))
                   .arg(nomi.join(QStringLiteral(", "))) +
               QStringLiteral(" (--help per l'elenco)");
    }
    // The other two complaints name the option as written, between quotes.
    const QString e = p.errorText();
    static const QRegularExpression nome(QStringLiteral("'([^']*)'"));
    const QString opzione = nome.match(e).captured(1);
    if (e.startsWith(QLatin1String("Missing value")))
        return QStringLiteral("manca il valore dopo %1").arg(opzione);
    if (e.startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("%1 non vuole un valore").arg(opzione);
    return e;
}
