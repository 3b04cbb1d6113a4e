#include "window/quizz.h"

void quizz::Cmdinvio_Click() {}
void quizz::winProva_Connect() {}
void quizz::winProva_DataArrival() {}
void quizz::winProva_Error() {}
Testo quizz::messaggio_esiti() const { return {}; }
