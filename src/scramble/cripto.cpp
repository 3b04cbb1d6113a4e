#include "scramble/cripto.h"

void cripto_testo(Testo&, int) {}
void cripto_file(const QString&, int) {}
