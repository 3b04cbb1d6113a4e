#pragma once

#include "server/esiti/errore.h"

#include <QList>
#include <QSqlDatabase>

// The schema of the results file, as the steps that made it: one entry per version, applied in
// order, each in a transaction of its own that also records the version reached (SQLite's
// user_version). A file made by any earlier version comes up to date on opening; a file made
// by a later one is refused.

struct PassoSchema
{
    int versione;
    const char* cosa; // for the reader of the code and of the architecture notes
    bool (*applica)(QSqlDatabase& db, Errore& errore);
};

const QList<PassoSchema>& passi_schema_esiti();
int versione_schema_esiti();

// Brings the open file at `db` up to the latest version. `errore` says which step failed; a
// file newer than this program is Malformato.
bool aggiorna_schema_esiti(QSqlDatabase& db, Errore& errore);
