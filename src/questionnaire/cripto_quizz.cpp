/*
 * Scrambles text and files with the configured start keys; a second call undoes it.
 */
#include "scramble/cripto.h"
#include "window/quizz.h"

Testo quizz::cripto(Testo& buffer) const
{
    cripto_testo(buffer, impostazioni().chiave_iniziale_testo);
    return buffer;
}

void quizz::criptofile(const QString& nomefile) const
{
    cripto_file(nomefile, impostazioni().chiave_iniziale_file);
}
