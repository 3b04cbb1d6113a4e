#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

// One command of quadrivo-server as an entry of the table in comandi.cpp: its name, its line of
// description, its options and its function. The general usage and each command's --help are
// written from these entries, so what they say is what the command takes.

namespace comando {

struct Comando
{
    QString nome;        // as typed: "pack-media"
    QString argomenti;   // the positional arguments, and any option that is required, as the
                         // usage writes them: "BANCA -o QUESTIONARIO"
    QString descrizione; // one line, for the list of commands
    QString spiegazione; // further paragraphs of the command's --help, one a line; may be empty
    // In the order the usage lists them; one flagged HiddenFromHelp is taken but not listed.
    QList<QCommandLineOption> opzioni;
    int posizionali = -1; // the positional arguments it takes; -1: it checks them
    // The passwords of a bank from the service's environment (QUADRIVO_START_PASSWORD...).
    bool password_dall_ambiente = false;
    // Runs with the command line parsed; returns the exit code.
    int (*esegui)(const QCommandLineParser& p) = nullptr;
};

// "quadrivo-server serve QUESTIONARIO [--port N] ...", wrapped, written after `prima` columns of
// the caller's own; the options that `argomenti` already names are not repeated.
QString sinossi(const Comando& c, qsizetype prima = 0);
// What follows a mistake on the command line: the usage and where the options are explained.
QString uso_breve(const Comando& c);
// The command's --help: its usage, its description and explanation, each option with its own.
QString aiuto(const Comando& c);

// The bank formats as a teacher reads them: "GIFT, Aiken, CSV o Moodle XML".
QString formati_per_esteso();

} // namespace comando
