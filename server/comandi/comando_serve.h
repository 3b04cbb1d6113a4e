#pragma once

#include "server/comandi/comando.h"

// `serve QUESTIONARIO`: the questionnaire served to the clients, the results collected.
comando::Comando comando_serve();
