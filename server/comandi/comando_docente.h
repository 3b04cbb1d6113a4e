#pragma once

#include "server/comandi/comando.h"

// `quadrivo-server docente [CARTELLA]`: the teacher's page over a working folder, where a test
// is prepared, started, followed and read afterwards without a command line.
comando::Comando comando_docente();
