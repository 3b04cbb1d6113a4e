#pragma once

#include <QStringList>

// `quadrivo-server forward --results FILE --central CONNESSIONE --room AULA`: sends the
// results queued in a results file to the school's central database, without serving (a
// classroom that served without the database, or stopped before it came back). Returns the
// exit code.
int comando_forward(const QStringList& argomenti);
