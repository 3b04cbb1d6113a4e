#include "server/comandi/opzioni.h"

#include "core/impostazioni.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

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

namespace comando {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}
QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

int fallisce(const QString& messaggio, Uscita codice)
{
    err() << "quadrivo-server: " << messaggio << "\n";
    return codice;
}

QCommandLineOption opzione_esiti()
{
    return {QStringLiteral("results"), QStringLiteral("File SQLite dei risultati."),
            QStringLiteral("FILE"), QStringLiteral("results.sqlite")};
}
QCommandLineOption opzione_impostazioni()
{
    return {QStringLiteral("settings"), QStringLiteral("File delle impostazioni (quadrivo.ini)."),
            QStringLiteral("FILE"), nome_file_impostazioni};
}
QCommandLineOption opzione_media()
{
    return {QStringLiteral("media"),
            QStringLiteral("Cartella dei media originali (media-originali accanto al "
                           "questionario)."),
            QStringLiteral("CARTELLA")};
}

std::optional<int> analizza(QCommandLineParser& p, const QStringList& argomenti,
                            const QString& aiuto, const QString& uso, int posizionali)
{
    const QString prima =
        QStringLiteral("quadrivo-server ") + argomenti.value(0) + QStringLiteral(": ");
    const QString dopo = uso.isEmpty() ? QStringLiteral("\n") : QStringLiteral("\n\n") + uso;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addHelpOption();
    if (!p.parse(QStringList{QStringLiteral("quadrivo-server")} + argomenti.mid(1))) {
        err() << prima << errore_opzioni(p) << dopo;
        return Uso;
    }
    if (p.isSet(QStringLiteral("help"))) {
        out() << aiuto;
        return Ok;
    }
    if (posizionali >= 0 && p.positionalArguments().size() != posizionali) {
        err() << prima << "numero di argomenti errato" << dopo;
        return Uso;
    }
    return std::nullopt;
}

} // namespace comando
