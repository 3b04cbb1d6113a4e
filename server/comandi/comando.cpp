/*
 * Builds the help texts of a command as strings from its Comando record, leaving the printing to
 * the caller. uso_breve and aiuto both start from sinossi, which puts the fixed arguments first
 * and then the visible options they do not already mention. aiuto adds the description, the
 * explanation and a table of options in two columns, and a_capo wraps the words of all these
 * parts.
 */
#include "server/comandi/comando.h"

#include "server/conversione/banca.h"

#include <QStringList>

namespace comando {

namespace {

constexpr qsizetype larghezza = 96;

QString con_trattini(const QString& nome)
{
    return (nome.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + nome;
}

// "--port N", "-o FILE"
QString forma_breve(const QCommandLineOption& o)
{
    const QString nome = con_trattini(o.names().first());
    return o.valueName().isEmpty() ? nome : nome + QLatin1Char(' ') + o.valueName();
}

// True when `argomenti` already writes the option (as one of its names).
bool gia_scritta(const QString& argomenti, const QCommandLineOption& o)
{
    // Bars become spaces, so "-o|--output FILE" gives the words -o, --output and FILE. Whole words
    // are compared: --mark-max does not count as --mark.
    const QStringList parole =
        QString(argomenti).replace(QLatin1Char('|'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (const QString& n : o.names())
        if (parole.contains(con_trattini(n))) return true;
    return false;
}

// Words laid on lines of at most `larghezza` columns; the lines after the first start with
// `rientro` spaces.
QString a_capo(const QStringList& parole, qsizetype rientro, qsizetype prima = 0)
{
    QString testo;
    qsizetype colonna = prima;
    bool inizio_riga = true;
    for (const QString& parola : parole) {
        // With 90 columns filled, a word of 5 letters ends at 96 and stays, while one of 6 wraps.
        // A word longer than the line is never cut: at the start of a line this test is skipped
        // and it is laid down whole.
        if (!inizio_riga && colonna + 1 + parola.size() > larghezza) {
            testo += QLatin1Char('\n') + QString(rientro, QLatin1Char(' '));
            colonna = rientro;
            inizio_riga = true;
        }
        if (!inizio_riga) {
            testo += QLatin1Char(' ');
            ++colonna;
        }
        testo += parola;
        colonna += parola.size();
        inizio_riga = false;
    }
    return testo;
}

QString con_maiuscola(const QString& s)
{
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

} // namespace

QString sinossi(const Comando& c, qsizetype prima)
{
    const QString testa = QStringLiteral("quadrivo-server ") + c.nome;
    QStringList parole;
    if (!c.argomenti.isEmpty()) parole += c.argomenti.split(QLatin1Char(' '));
    // An option and its value stay on one line.
    for (const QCommandLineOption& o : c.opzioni)
        if (!(o.flags() & QCommandLineOption::HiddenFromHelp) && !gia_scritta(c.argomenti, o))
            parole.append(QLatin1Char('[') + forma_breve(o) + QLatin1Char(']'));
    // Continuation lines align under the first argument. For a command "serve" after "Uso: " this
    // is 5 + 21 + 1 = 27.
    const qsizetype colonna = prima + testa.size() + 1;
    return testa + QLatin1Char(' ') + a_capo(parole, colonna, colonna);
}

QString uso_breve(const Comando& c)
{
    return QStringLiteral("Uso: ") + sinossi(c, 5) +
           QStringLiteral("\nOgni opzione spiegata: quadrivo-server %1 --help\n").arg(c.nome);
}

QString aiuto(const Comando& c)
{
    QString testo = QStringLiteral("Uso: ") + sinossi(c, 5) + QStringLiteral("\n\n") +
                    con_maiuscola(c.descrizione) + QStringLiteral(".\n");
    for (const QString& paragrafo : c.spiegazione.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        testo += a_capo(paragrafo.split(QLatin1Char(' ')), 0) + QLatin1Char('\n');
    QList<QPair<QString, QString>> righe;
    for (const QCommandLineOption& o : c.opzioni) {
        if (o.flags() & QCommandLineOption::HiddenFromHelp) continue;
        QStringList nomi;
        for (const QString& n : o.names())
            nomi.append(con_trattini(n));
        QString sinistra = nomi.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty()) sinistra += QLatin1Char(' ') + o.valueName();
        QString destra = o.description();
        if (!o.defaultValues().isEmpty())
            destra += QStringLiteral(" Predefinito: %1.")
                          .arg(o.defaultValues().join(QStringLiteral(", ")));
        righe.append({sinistra, destra});
    }
    righe.append({QStringLiteral("-h, --help"), QStringLiteral("Questo aiuto.")});
    // Only left parts of up to 28 characters set the width, so one long option does not push every
    // description to the right. If the widest has 20, the column is 24: two spaces of indent, 20
    // characters and a gap of two.
    qsizetype colonna = 0;
    for (const auto& [sinistra, destra] : std::as_const(righe))
        if (sinistra.size() <= 28) colonna = qMax(colonna, sinistra.size());
    colonna += 4;
    testo += QStringLiteral("\nOpzioni:\n");
    for (const auto& [sinistra, destra] : std::as_const(righe)) {
        QString riga = QStringLiteral("  ") + sinistra;
        // A long name and value take a line of their own.
        if (riga.size() + 2 > colonna)
            riga += QLatin1Char('\n') + QString(colonna, QLatin1Char(' '));
        else
            riga += QString(colonna - riga.size(), QLatin1Char(' '));
        testo +=
            riga + a_capo(destra.split(QLatin1Char(' ')), colonna, colonna) + QLatin1Char('\n');
    }
    return testo;
}

QString formati_per_esteso()
{
    QStringList nomi;
    for (const FormatoBanca f : formati_banca)
        nomi.append(titolo_formato(f));
    // Taken off so that " o " can stand before it instead of a comma; takeLast() needs a list that
    // is not empty.
    const QString ultimo = nomi.takeLast();
    return nomi.join(QStringLiteral(", ")) + QStringLiteral(" o ") + ultimo;
}

} // namespace comando
