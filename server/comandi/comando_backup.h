#pragma once

#include "server/comandi/comando.h"

// `backup COPIA`: a consistent copy of the results file, safe while the server is serving.
comando::Comando comando_backup();
