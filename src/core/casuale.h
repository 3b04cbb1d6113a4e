#pragma once

#include <QtGlobal>

// Uniform single-precision values in [0, 1).
class Casuale
{
public:
    virtual ~Casuale() = default;
    virtual void semina(quint32 seme) = 0;
    virtual float prossimo() = 0;
};
