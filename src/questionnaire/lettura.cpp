#include "window/quizz.h"

Testo quizz::spezza_str(qint32&, qint32&) { return {}; }
void quizz::carica_testata() {}
bool quizz::Riga_vuota(const Testo&) const { return true; }
void quizz::carica_quiz() {}
