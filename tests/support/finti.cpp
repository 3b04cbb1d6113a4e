#include "support/finti.h"

#include <stdexcept>

void DialoghiFinti::messaggio(const Testo& titolo, const Testo& testo, Stile stile)
{
    if (visti.size() >= limite)
        throw std::runtime_error("too many dialogs");
    visti.append({DialogoVisto::Messaggio, titolo, testo, stile});
    if (durante)
        durante(visti.last());
}

Testo DialoghiFinti::chiedi(const Testo& titolo, const Testo& prompt, Stile stile)
{
    if (visti.size() >= limite)
        throw std::runtime_error("too many dialogs");
    visti.append({DialogoVisto::Domanda, titolo, prompt, stile});
    if (durante)
        durante(visti.last());
    return risposte.isEmpty() ? Testo() : risposte.dequeue();
}
