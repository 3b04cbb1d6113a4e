#pragma once

#include <cstdio>
#include <cstdlib>

// A property that failed is a finding: report it and abort, so libFuzzer keeps the input.
#define VERIFICA(condizione)                                                                       \
    do {                                                                                           \
        if (!(condizione)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condizione); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
