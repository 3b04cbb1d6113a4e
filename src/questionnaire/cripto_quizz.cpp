#include "window/quizz.h"

Testo quizz::cripto(Testo& buffer) const { return buffer; }
void quizz::criptofile(const QString&) const {}
