#pragma once

#include <QStringList>

// `quadrivo-server backup DEST [--results FILE]`: a consistent copy of the results file, safe
// while the server is serving. Returns the exit code.
int comando_backup(const QStringList& argomenti);
