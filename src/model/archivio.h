#pragma once

#include "core/campo.h"
#include "core/serie.h"

#include <QtGlobal>

// Records of the questionnaire store. Integers are 16-bit signed; texts are fixed-length fields.

struct Domanda
{
    Serie<CampoFisso<80>, 5> testo;    // the five lines of the question
    Serie<CampoFisso<80>, 5> risposta; // answers in questionnaire order; all blanks: no answer
    CampoFisso<80> media;              // file name in media/ or a link; all blanks: none
    CampoFisso<4> tipo_media;          // "link", "imma", "altr" or "erro"
    qint16 nrisp = 0;                  // non-blank answers
    qint16 corretta = 0;               // answer number of the correct answer
    qint16 scelta = 0;                 // option position chosen, 1..5

    bool operator==(const Domanda&) const = default;
};

struct Estrazione
{
    qint16 numero = 0;       // question presented at this position
    qint16 pos_corretta = 0; // option position of the correct answer, 0 when none
    Serie<qint16, 5> ordine; // answer number shown at each option position
    qint16 nrisp = 0;

    bool operator==(const Estrazione&) const = default;
};

struct QuizErrato
{
    qint16 numero = 0;        // question number
    qint16 risposta_data = 0; // answer number chosen, 0 when the option held none

    bool operator==(const QuizErrato&) const = default;
};

struct Testata
{
    CampoFisso<12> pwd_partenza;
    CampoFisso<12> pwd_consegna;
    CampoFisso<12> pwd_correzione;
    CampoFisso<7> porta;
    CampoFisso<7> dimensione;
};

inline constexpr int capacita_quiz = 300;
