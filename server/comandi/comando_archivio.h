#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

struct OpzioniClasse;

// results --archive CARTELLA: a copy of every delivered test for the school's archive, in PDF.

QCommandLineOption opzione_archivio();

// Writes the archive of the results file of --results; the exit code, the messages written.
int archivia_risultati(const QCommandLineParser& p, const OpzioniClasse& o);

// True when the command line (without the program name) asks for the archive: fonts and PDF
// need a QGuiApplication, which no other command does.
bool vuole_archivio(const QStringList& argomenti);
