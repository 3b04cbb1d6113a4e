#pragma once

#include "core/testo.h"

#include <QString>

// Settings of the deployment, equal on client, server and media packer.
struct Impostazioni
{
    Testo codice_client = "qv7k2m9x4p"; // 10 lower-case letters or digits
    int chiave_iniziale_testo = 173;    // 1..255
    int chiave_iniziale_file = 91;      // 1..255
};

inline const QString nome_file_impostazioni = QStringLiteral("quadrivo.ini");

// Reads the optional settings file. A missing file gives the defaults. A malformed value (or an
// unknown key) returns false with a message that names the file, the key and what is allowed.
bool leggi_impostazioni(const QString& percorso, Impostazioni& risultato, QString& errore);
