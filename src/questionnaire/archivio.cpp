#include "window/quizz.h"

void quizz::azzera_scelte()
{
    // Every slot, loaded or not: the display reads `scelta` before any answer is recorded.
    for (int i = 1; i <= capacita_quiz; ++i)
        quiz(i).scelta = 1;
}
