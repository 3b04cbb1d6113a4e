#include "window/quizz.h"

void quizz::prossima_domanda() {}
void quizz::registra_risposta() {}
void quizz::Cmdconferma_Click() {}
