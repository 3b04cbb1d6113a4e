/*
 * Finds the command named by the first argument in a table and runs it. Each entry carries its
 * options, number of positional arguments, texts and function, so usage, help and parsing all come
 * from the same data. The arguments go through `esegui`, which may add passwords from the
 * environment, then `analizza`, and only then the entry's function with the filled parser.
 */
#include "server/comandi/comandi.h"

#include "server/comandi/comandi_conversione.h"
#include "server/comandi/comando.h"
#include "server/comandi/comando_backup.h"
#include "server/comandi/comando_check.h"
#include "server/comandi/comando_convert.h"
#include "server/comandi/comando_docente.h"
#include "server/comandi/comando_export.h"
#include "server/comandi/comando_forward.h"
#include "server/comandi/comando_import.h"
#include "server/comandi/comando_pack_media.h"
#include "server/comandi/comando_results.h"
#include "server/comandi/comando_serve.h"
#include "server/comandi/opzioni.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <algorithm>

using namespace comando;

namespace {

const QList<Comando>& tabella()
{
    return tabella_comandi();
}

// The program's usage: every command's own, then the list of what each does.
QString uso()
{
    QString testo = QStringLiteral("Uso:\n");
    // The first pass also measures the longest name, which the second needs to align the
    // descriptions: with a longest name of 10 characters they all start after 12.
    qsizetype larghezza_nome = 0;
    for (const Comando& c : tabella()) {
        testo += QStringLiteral("  ") + sinossi(c, 2) + QLatin1Char('\n');
        larghezza_nome = std::max(larghezza_nome, c.nome.size());
    }
    testo += QLatin1Char('\n');
    for (const Comando& c : tabella())
        testo += c.nome.leftJustified(larghezza_nome + 2) + c.descrizione + QLatin1Char('\n');
    testo += QStringLiteral("\nserve, check, import e convert leggono anche un file %1.\n"
                            "Ogni opzione di un comando, spiegata: quadrivo-server COMANDO "
                            "--help\n")
                 .arg(formati_per_esteso());
    return testo;
}

// The service cannot ask a bank's passwords: it finds them in its environment (the service's
// settings file, readable by root and the service only). Options given still win.
QStringList con_password_dall_ambiente(QStringList argomenti)
{
    // An option counts as given in either form, `--x value` or `--x=value`, and an unset or empty
    // variable adds nothing. The value is appended in the `=` form, as one argument, so that a
    // password beginning with a dash is not taken for an option. Only the local copy of the list
    // changes.
    for (const VocePassword& v : voci_password()) {
        const QString valore = qEnvironmentVariable(qPrintable(v.variabile));
        const QString nome = QStringLiteral("--") + v.opzione.names().first();
        const bool data = std::any_of(argomenti.cbegin(), argomenti.cend(), [&](const QString& a) {
            return a == nome || a.startsWith(nome + QLatin1Char('='));
        });
        if (!valore.isEmpty() && !data) argomenti.append(nome + QLatin1Char('=') + valore);
    }
    return argomenti;
}

// Parses the command line with the entry's options and runs its function.
int esegui(const Comando& c, const QStringList& argomenti)
{
    QCommandLineParser p;
    p.addOptions(c.opzioni);
    const QString breve = uso_breve(c);
    const QString completo = aiuto(c);
    // A value here is an exit code, for help or a mistake already reported, and the command's
    // function must not run.
    if (const auto fine = analizza(
            p, c.password_dall_ambiente ? con_password_dall_ambiente(argomenti) : argomenti,
            completo, breve, c.posizionali))
        return *fine;
    return c.esegui(p);
}

} // namespace

// A new command is one entry here, made in a file of its own (comando_NOME.cpp).
const QList<Comando>& tabella_comandi()
{
    // Built at the first call and kept until the program ends, so references and iterators into it
    // stay valid. The order of the entries is that of the usage.
    static const QList<Comando> t{comando_serve(),   comando_check(),  comando_pack_media(),
                                  comando_results(), comando_backup(), comando_forward(),
                                  comando_import(),
                                  comando_convert(), comando_export(),
                                  comando_docente()};
    return t;
}

int esegui_comando(const QStringList& argomenti)
{
    const QString nome = argomenti.value(0);
    int codice = Uso;
    // Both calls to `tabella` return the same static list, which is what makes the two iterators a
    // valid range.
    const auto voce = std::find_if(tabella().cbegin(), tabella().cend(),
                                   [&](const Comando& c) { return c.nome == nome; });
    if (voce != tabella().cend()) {
        codice = esegui(*voce, argomenti);
    } else if (nome == QStringLiteral("--help") || nome == QStringLiteral("-h") ||
               nome == QStringLiteral("help")) {
        out() << uso();
        codice = Ok;
    } else {
        if (!nome.isEmpty()) err() << "quadrivo-server: comando sconosciuto: " << nome << "\n\n";
        err() << uso();
    }
    out().flush();
    err().flush();
    return codice;
}
