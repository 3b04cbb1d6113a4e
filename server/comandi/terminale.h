#pragma once

#include <QString>

#include <functional>

// Asks for a password on the terminal without showing it, twice so that a typo is caught.
// `controlla` judges it as soon as it is typed (an empty answer: it can be used); a password it
// refuses is told at once and asked again, before the repetition. Without a terminal one line of
// standard input is taken as it is, and a refused one ends the asking. False when none came.
bool chiedi_password(const QString& domanda, QString& password, QString& errore,
                     const std::function<QString(const QString&)>& controlla = {});
