/*
 * Fixed results: random returns 1, both lookups return false, the other two do nothing.
 */
#include "window/quizz.h"

qint16 quizz::random(qint16) { return 1; }
void quizz::inizializza_seme() {}
bool quizz::quizcegia(qint16) const { return false; }
bool quizz::rispcegia(qint16, qint16) const { return false; }
void quizz::mischiatutto(qint16) {}
