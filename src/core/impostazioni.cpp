#include "core/impostazioni.h"

bool leggi_impostazioni(const QString&, Impostazioni& r, QString&) { r = {}; return true; }
