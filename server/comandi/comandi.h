#pragma once

#include "server/comandi/comando.h"

#include <QList>
#include <QStringList>

// The commands of quadrivo-server, from the table in comandi.cpp. `argomenti` holds the command
// line without the program name. Returns the exit code. `serve` runs the event loop of the
// QCoreApplication that must exist.
int esegui_comando(const QStringList& argomenti);

// The table itself, in the order the usage lists the commands.
const QList<comando::Comando>& tabella_comandi();
