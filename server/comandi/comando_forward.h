#pragma once

#include "server/comandi/comando.h"

// `forward --central CONNESSIONE --room AULA`: sends the results queued in a results file to the
// school's central database, without serving (a classroom that served without the database, or
// stopped before it came back).
comando::Comando comando_forward();
