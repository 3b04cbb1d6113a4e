#pragma once

#include "server/comandi/comando.h"

// `results`: the results collected, as a table, CSV, per student or per question.
comando::Comando comando_results();
