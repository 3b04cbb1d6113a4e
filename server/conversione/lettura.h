#pragma once

#include "server/questionario/questionario.h"

#include <QList>
#include <QString>

// Small helpers the bank readers share.

// Each paragraph (separated by '\n') with its blanks simplified; empty paragraphs at either end
// dropped.
QString normalizza_testo(const QString& testo);

// The plain text of a piece of HTML: tags removed, <br> and the end of a paragraph become
// paragraph breaks, character references resolved.
QString testo_da_html(const QString& html);

// Stands for a colon of the text's own (escaped in GIFT, a character reference in HTML) while
// markers are looked for: a noncharacter, which no reader lets through from a file.
inline constexpr QChar due_punti_testo(0xFFFF);

// A file Moodle keeps beside a text, as the text's HTML names it ("@@PLUGINFILE@@/a%20b.png"):
// its path in the question's area, decoded, without Moodle's "?time=...".
struct RiferimentoMoodle
{
    QString percorso;
    bool immagine = false; // the source of an <img>; otherwise a link's target or an object's
};
// Every file the HTML names, in order, each once (a picture if any <img> shows it).
QList<RiferimentoMoodle> riferimenti_moodle(const QString& html);

// The text of an answer in the given format ("html" and Moodle's own are HTML; anything else is
// text as written), on one line.
QString testo_risposta(const QString& testo, bool html);

// One warning each, among a bank's problems, for the questions read whose feedback was dropped
// and for those whose negative weights (penalties) are not applied.
void avvisa_feedback_e_penalita(QList<Problema>& problemi, int con_feedback, int con_penalita);

// Text for the HTML of a question or an answer: what HTML or XML would read otherwise, and the
// characters XML cannot carry, as character references; with `due_punti` colons too, so that
// no text reads as a marker. testo_da_html gives the text back.
QString testo_in_html(const QString& testo, bool due_punti);
