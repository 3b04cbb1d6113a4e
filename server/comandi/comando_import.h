#pragma once

#include "server/comandi/comando.h"

#include <QDateTime>
#include <QString>

// `quadrivo-server import`: the rescue files that clients keep when a delivery fails
// (esiti-da-consegnare/ on each PC) are stored as if they had come by network, with the same
// checks, marked as imported, and each result once however often it is imported.
comando::Comando comando_import();

// When the student finished: the local time in the rescue file's name, else its modification
// time; in UTC.
QDateTime momento_esito_locale(const QString& percorso);
