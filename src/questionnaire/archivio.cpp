#include "window/quizz.h"

void quizz::azzera_scelte() {}
