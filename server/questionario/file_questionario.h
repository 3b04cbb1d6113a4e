#pragma once

#include "server/questionario/questionario.h"

#include <QString>

// The questionnaire file on disk: reads it, prepares it and checks that the media files it
// names are in the folder of the originals.

// The folder of the media originals when none is given: beside the questionnaire file.
inline const QString cartella_media_predefinita = QStringLiteral("media-originali");

struct FileQuestionario
{
    QString percorso;
    QString cartella_media;
    bool letto = false; // false: the file could not be read (see `problemi`)
    Questionario questionario;
};

FileQuestionario leggi_questionario(const QString& percorso, const QString& cartella_media,
                                    const Testo& codice_client);

// The checks of `leggi_questionario` on a content already in memory (`f.percorso` and
// `f.cartella_media` set by the caller).
void controlla_contenuto(FileQuestionario& f, const QByteArray& contenuto,
                         const Testo& codice_client);

// "file:line: errore: text", one problem a line, in the order of the lines; past
// `massimo_problemi_mostrati` (errors first) one more line counts the rest.
inline constexpr int massimo_problemi_mostrati = 50;
QString descrivi_problemi(const FileQuestionario& f);
