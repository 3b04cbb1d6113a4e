#pragma once

#include "core/testo.h"

#include <QString>

// Settings of the deployment, equal on client, server and media packer.
struct Impostazioni
{
    Testo codice_client = "qv7k2m9x4p"; // 10 lower-case letters or digits
    int chiave_iniziale_testo = 173;    // 1..255
    int chiave_iniziale_file = 91;      // 1..255
    double scala = 1.0;                 // 1.0..3.0: the client's window, larger for big rooms
    // How long the client takes bytes of the questionnaire before it reads them. Not a key of
    // the file: tests and benchmarks shorten it.
    qint64 finestra_ricezione_ms = 7000;
};

inline const QString nome_file_impostazioni = QStringLiteral("quadrivo.ini");

// Reads the optional settings file: "key=value" lines at the top level, blank lines and lines
// starting with ";" or "#" ignored, a UTF-8 BOM allowed. A missing file gives the defaults.
// A malformed value, an unknown or repeated key, a key inside a section, a line without "=" or a
// file that cannot be read returns false with an Italian message that names the file, the line,
// the key and what is allowed; `risultato` then holds the defaults.
bool leggi_impostazioni(const QString& percorso, Impostazioni& risultato, QString& errore);
