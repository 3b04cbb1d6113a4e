#pragma once

#include <QCommandLineParser>
#include <QString>

// The parser's complaint in Italian: Qt writes it in English, and the teacher's server may lack
// Qt's translations.
QString errore_opzioni(const QCommandLineParser& p);
