#pragma once

#include "core/testo.h"

#include <QString>
#include <QStringList>

// Prepares the `media` folder of a deployment: each source file is copied as "_" + its name and
// scrambled in the clients' file format; the clean-up scripts go next to that folder.

struct EsitoPacchetto
{
    QStringList impacchettati; // names written, with their "_"
    QStringList avvisi;
    QString cartella_script; // where delmedia.sh and delmedia.bat were written
};

// With `usati`, only the files it names are packed; the others are skipped with a warning.
bool impacchetta_media(const QString& sorgente, const QString& destinazione, int chiave_file,
                       EsitoPacchetto& esito, QString& errore, const QStringList* usati = nullptr);

// The clean-up scripts the client starts at the end of a test: they remove the files whose
// name begins with "_" from the `media` folder beside them.
Testo script_pulizia_sh();
Testo script_pulizia_bat();
bool scrivi_script_pulizia(const QString& cartella, QString& errore);
