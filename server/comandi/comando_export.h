#pragma once

#include "server/comandi/comando.h"

// `export QUESTIONARIO --gift|--csv|--xml`: a questionnaire written back as a bank.
comando::Comando comando_export();
