#pragma once

#include "core/testo.h"
#include "server/questionario/file_questionario.h"

#include <QCommandLineParser>
#include <QStringList>

// The commands that bring a bank of questions (GIFT, Aiken, CSV, Moodle XML) into a questionnaire
// and back:
//   convert BANCA -o verifica.txt     export verifica.txt --gift|--csv|--xml [-o FILE]
// Both return the exit code; messages go to standard error, in Italian.
int comando_convert(const QStringList& argomenti);
int comando_export(const QStringList& argomenti);

// The settings file: a missing file gives the defaults only when it was not named explicitly
// (`esplicito`); a file the teacher named must exist.
struct Impostazioni;
bool leggi_impostazioni_esistenti(const QString& percorso, bool esplicito, Impostazioni& imp,
                                  QString& errore);

// The options `check` and `serve` take so that they accept a bank directly.
void aggiungi_opzioni_banca(QCommandLineParser& p);

// The questionnaire of `check` and `serve`: a questionnaire file as it is, or a bank converted in
// memory. With `chiedi_password` the passwords not given as options are asked on the terminal;
// without, placeholders stand in for them. Problems are reported against the file's own lines.
FileQuestionario leggi_verifica(const QCommandLineParser& p, const QString& percorso,
                                const QString& cartella_media, const Testo& codice_client,
                                bool chiedi_password);
