#pragma once

#include "server/archivio/copia_prova.h"

#include <QSet>
#include <QString>

#include <functional>

// The class's archive on disk: one PDF per student, classe.pdf with all of them (a bookmark per
// student) and SHA256SUMS, as `sha256sum -c` reads it. Needs a QGuiApplication (pdf_copia.h).

// A student's name made into a file name that Windows and Linux both accept, without the
// extension: no character Windows forbids (nor controls), no device name (CON, NUL, COM1...),
// no trailing dot or blank, no leading dot, at most 100 characters and 200 bytes of UTF-8;
// "senza nome" when nothing is left.
QString nome_file_sicuro(const QString& nome);

// Names handed out once each, compared as Windows does (without case): "Rossi Mario" twice
// gives "Rossi Mario.pdf" and "Rossi Mario (2).pdf".
class NomiFile
{
  public:
    NomiFile();
    // A new name "<safe name>.pdf".
    QString nuovo(const QString& nome);

  private:
    QSet<QString> usati_;
};

struct RisultatoArchivio
{
    bool riuscito = false;
    QString cartella;  // where the archive is (a new sibling when the one asked for was not empty)
    QString messaggio; // Italian: what was written, or why not
    int copie = 0;
};

// Writes `quante` copies, asking `copia(i)` for each in order, so that only one is in memory.
// An existing file is never overwritten: when `cartella` exists and is not empty, the archive
// goes into the first of CARTELLA-2, CARTELLA-3, ... that is free or empty, and the message says
// so. With no copy, classe.pdf says that nothing was delivered.
RisultatoArchivio scrivi_archivio(const QString& cartella, int quante,
                                  const std::function<CopiaProva(int)>& copia);
