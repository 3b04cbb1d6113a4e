#pragma once

#include <QString>

// Asks for a password on the terminal without showing it, twice so that a typo is caught.
// Without a terminal one line of standard input is taken as it is. False when none came.
bool chiedi_password(const QString& domanda, QString& password, QString& errore);
