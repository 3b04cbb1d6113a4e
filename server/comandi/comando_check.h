#pragma once

#include "server/comandi/comando.h"

// `check QUESTIONARIO`: the questionnaire (or bank) checked, each problem at its line.
comando::Comando comando_check();
