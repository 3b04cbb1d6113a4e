#pragma once

#include "server/comandi/comando.h"

// `pack-media ORIGINALI MEDIA`: the clients' media folder and its clean-up scripts.
comando::Comando comando_pack_media();
