#pragma once

#include "core/testo.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The journal of the running test on disk (its content: model/diario.h). It lies in the working
// folder under a fixed name, so that a client started again in the same folder finds it.

inline const QString nome_file_diario = QStringLiteral("prova-in-corso.diario");

// Replaces the journal atomically: a temporary file beside it, flushed to disk, then renamed, so
// that a crash or a power cut leaves the old journal or the new one, never half of either.
bool scrivi_file_diario(const QString& percorso, const Testo& byte, QString& errore);

// The whole file; nullopt when it cannot be read or is larger than any journal can be.
std::optional<Testo> leggi_file_diario(const QString& percorso, QString& errore);

// Moves a journal the teacher discarded out of the way under a dated name beside it, kept for
// the record. Returns the new path, or the empty string when it could not be moved.
QString metti_da_parte_diario(const QString& percorso, const QDateTime& quando);
