#pragma once

#include "server/archivio/copia_prova.h"

#include <QList>
#include <QString>

#include <memory>

class QIODevice;
class QPdfWriter;
class QPainter;
struct CopiaImpaginata;

// The archive copy on A4 paper, drawn with Qt's own PDF writer. Needs a QGuiApplication; with
// QT_QPA_PLATFORM=offscreen it runs without a display. The fonts are Liberation Sans, loaded by
// file (not looked up by name), and embedded so the text reads back with every accented letter.

// Loads the fonts once; false, with an Italian message, when their files are missing. Looked
// for beside the program (fonts/) and where Debian's fonts-liberation puts them.
bool carica_caratteri(QString& errore);

// A PDF being written, copy after copy: each copy starts a new page and numbers its own pages
// ("pagina K di N").
class DocumentoCopie
{
  public:
    // `titolo` goes into the document's properties.
    DocumentoCopie(QIODevice* uscita, const QString& titolo);
    ~DocumentoCopie();
    DocumentoCopie(const DocumentoCopie&) = delete;
    DocumentoCopie& operator=(const DocumentoCopie&) = delete;

    // False when the device cannot be written to.
    bool aggiungi(const CopiaProva& c);
    // The same copy added to several documents, laid out once.
    static bool aggiungi_a(const CopiaProva& c, const QList<DocumentoCopie*>& documenti);
    // A copy laid out on this document's pages, to add here or to another document, on this
    // thread or another: once laid out it reads nothing shared. Laying out is not thread-safe.
    std::shared_ptr<const CopiaImpaginata> impagina(const CopiaProva& c) const;
    bool aggiungi(const CopiaImpaginata& c);
    // A page that says only `testo`: an archive with no copy still says why it is empty.
    bool pagina_di_avviso(const QString& testo);
    // Ends the document; false when it could not be written in full.
    bool chiudi();
    // Pages written so far; the next copy starts at page `pagine()` (0-based).
    int pagine() const { return pagine_; }

  private:
    bool inizia_pagina();
    QIODevice* uscita_;
    QPdfWriter* pdf_;
    QPainter* pittore_;
    int pagine_ = 0;
};

// One copy in a PDF of its own.
bool scrivi_pdf_copia(QIODevice* uscita, const CopiaProva& c);

struct Segnalibro
{
    QString titolo;
    int pagina = 0; // 0-based
};

// Adds an outline (bookmarks) to a finished PDF written by DocumentoCopie, as an incremental
// update appended to the file: the writer itself has no way to make one. Reads only the file's
// tail, its cross-reference entries and its page tree. False, with the reason, when the file is
// not the kind written here.
bool aggiungi_segnalibri(const QString& percorso, const QList<Segnalibro>& segnalibri,
                         QString& errore);
