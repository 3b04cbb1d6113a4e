#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

// What every command of quadrivo-server shares: its exit codes, its two streams, the options
// several commands take, and the parse step that answers --help and reports a mistake.

namespace comando {

enum Uscita { Ok = 0, Problemi = 1, Uso = 2 };

// Standard output and standard error, one stream each for every command, so that what commands
// and their helpers write comes out in the order it was written.
QTextStream& out();
QTextStream& err();

// Writes "quadrivo-server: " and `messaggio` on a line of standard error; returns `codice`.
int fallisce(const QString& messaggio, Uscita codice = Problemi);

// --results FILE (results.sqlite), --settings FILE (quadrivo.ini), --media CARTELLA.
QCommandLineOption opzione_esiti();
QCommandLineOption opzione_impostazioni();
QCommandLineOption opzione_media();
// --central CONNESSIONE, --room AULA: the school's central database.
QCommandLineOption opzione_centrale();
QCommandLineOption opzione_aula();

// --central and --room checked for `comando` ("serve" needs a room too): an exit code when the
// command must stop, the message written.
std::optional<int> controlla_opzioni_centrale(const QCommandLineParser& p, const QString& comando,
                                              bool serve_aula);

// A system's message (a file that cannot be opened, a port in use) in Italian: the common ones
// are translated where they appear inside `messaggio`, since Qt and the C library write them in
// English on a teacher's Debian.
QString in_italiano(QString messaggio);

// Parses `argomenti` (the command's name first) with `p`, after the options are added. Returns
// an exit code when the command must not run: --help writes `aiuto` to standard output; a
// mistake is named after the command, followed by a blank line and `uso` when `uso` is not
// empty. With `posizionali` >= 0 another number of arguments is a mistake too.
std::optional<int> analizza(QCommandLineParser& p, const QStringList& argomenti,
                            const QString& aiuto, const QString& uso, int posizionali = -1);

} // namespace comando

// The parser's complaint in Italian: Qt writes it in English, and the teacher's server may lack
// Qt's translations.
QString errore_opzioni(const QCommandLineParser& p);
