#include "window/quizz.h"

void quizz::imposta_tempo(qint16) {}
bool quizz::tempo_disponibile() { return false; }
void quizz::mostra_tempo() {}
void quizz::Tm_tempo_Timer() {}
