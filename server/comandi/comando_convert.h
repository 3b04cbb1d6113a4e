#pragma once

#include "server/comandi/comando.h"
#include "server/conversione/banca.h"

#include <QStringList>

// `convert BANCA -o QUESTIONARIO`: a bank of questions written as a questionnaire.
comando::Comando comando_convert();

// The files a Moodle XML bank carries, written into the media folder `cartella`. A file already
// there is kept when it is the same and never overwritten when it differs; `creati` are the new
// ones. False with a message (and nothing left behind) when one cannot be written.
bool scrivi_incorporati(const QList<FileIncorporato>& file, const QString& cartella,
                        QStringList& creati, QString& errore);
