#pragma once

#include <QStringList>

// The commands of quadrivo-server: serve, check, pack-media, results. `argomenti` holds the
// command line without the program name. Returns the exit code. `serve` runs the event loop of
// the QCoreApplication that must exist.
int esegui_comando(const QStringList& argomenti);
