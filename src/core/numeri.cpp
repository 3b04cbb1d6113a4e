#include "core/numeri.h"

double valore_numerico(const Testo&) { return 0; }
double arrotonda_pari(double v) { return v; }
qint16 intero16(double, bool*) { return 0; }
Testo numero_in_testo(double) { return {}; }
Testo cifre(long long) { return {}; }
Testo togli_blank_finali(const Testo& t) { return t; }
