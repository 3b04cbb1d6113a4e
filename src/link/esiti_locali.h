#pragma once

#include "core/testo.h"

#include <QDateTime>
#include <QString>

// The rescue copy of a results message: before the client sends its result it keeps the exact
// scrambled bytes in a folder of its working directory, so that a delivery that fails loses
// nothing; the teacher collects the folder and imports the files on the server.

inline const QString cartella_esiti_locali = QStringLiteral("esiti-da-consegnare");

// The file name for a delivery: date, time and student, e.g. 20261216-101502_Rossi_Mario.esito.
// Only letters and digits of the name are kept, so that no typed name can leave the folder.
QString nome_esito_locale(const QDateTime& quando, const Testo& studente);

// Writes `cifrato` into a new file of `cartella` (created when missing) atomically: a temporary
// file, flushed to disk, then renamed. Never overwrites an earlier file. Returns the path of the
// file written, or the empty string with `errore` set.
QString salva_esito_locale(const QString& cartella, const QDateTime& quando, const Testo& studente,
                           const Testo& cifrato, QString& errore);
