#pragma once

#include "server/comandi/comando.h"

// `convert BANCA -o QUESTIONARIO`: a bank of questions written as a questionnaire.
comando::Comando comando_convert();
