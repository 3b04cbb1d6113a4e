// Calls the real termination between two writes; the test that starts it reads what came out.
#include "platform/servizi_qt.h"

#include <cstdio>

int main()
{
    std::fputs("prima", stdout);
    TerminazioneQt terminazione;
    terminazione.termina();
    std::fputs("dopo", stdout);
    return 3;
}
