#include "window/quizz.h"

void quizz::Correzione_risposta() {}
void quizz::Password_correzione() {}
double quizz::calcola_punteggio() const { return 0; }
void quizz::visualizza_errtot() {}
