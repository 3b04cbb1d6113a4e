/*
 * Each dialog is checked against the limit, recorded in `visti`, then passed to the hook if one is
 * set, which finds it already listed.
 */
#include "support/finti.h"

#include <stdexcept>

void DialoghiFinti::messaggio(const Testo& titolo, const Testo& testo, Stile stile)
{
    // With `limite` at 2, the third call throws and is not recorded.
    if (visti.size() >= limite)
        throw std::runtime_error("too many dialogs");
    // A copy: `durante` may pump events, and a dialog opened meanwhile grows the list.
    const DialogoVisto visto{DialogoVisto::Messaggio, titolo, testo, stile};
    visti.append(visto);
    if (durante)
        durante(visto);
}

Testo DialoghiFinti::chiedi(const Testo& titolo, const Testo& prompt, Stile stile)
{
    if (visti.size() >= limite)
        throw std::runtime_error("too many dialogs");
    const DialogoVisto visto{DialogoVisto::Domanda, titolo, prompt, stile};
    visti.append(visto);
    if (durante)
        durante(visto);
    // Taken after the hook, so `durante` can still queue this dialog's answer.
    return risposte.isEmpty() ? Testo() : risposte.dequeue();
}
