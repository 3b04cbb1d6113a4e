// The field reader over any received text, also when handed stray positions, against a plain
// model of LF-ended fields; and the head-line markers of every field.
#include "core/lettore.h"
#include "verifica.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n)
{
    if (n < 8) return 0;
    qint32 i_strano = 0;
    qint32 pos_strana = 0;
    std::memcpy(&i_strano, dati, 4);
    std::memcpy(&pos_strana, dati + 4, 4);
    const Testo testo(reinterpret_cast<const char*>(dati + 8), qsizetype(n - 8));

    // Fields as a model: every run ended by an LF; what follows the last LF is no field.
    QList<Testo> attesi = testo.split('\n');
    attesi.removeLast();

    qint32 i = 1;
    qint32 posizione = 1;
    qsizetype letti = 0;
    for (;;) {
        const Testo campo = spezza_str(testo, i, posizione);
        if (posizione == -1) {
            VERIFICA(campo.isEmpty());
            break;
        }
        VERIFICA(letti < attesi.size());
        VERIFICA(campo == attesi[letti]);
        VERIFICA(i == posizione);
        ++letti;

        const MarcatoreMedia m = marcatore_media(campo);
        if (m.presente) VERIFICA(m.tipo.size() == 4 && !m.nome.contains(']'));
        if (const auto tempo = marcatore_tempo(campo)) VERIFICA(!tempo->contains(')'));
        VERIFICA(riga_vuota(campo) == (campo.count(' ') == campo.size()));
    }
    VERIFICA(letti == attesi.size());
    // Once at the end, it stays there.
    VERIFICA(spezza_str(testo, i, posizione).isEmpty() && posizione == -1);

    // Positions no caller passes must still read nothing outside the text.
    qint32 a = i_strano;
    qint32 b = pos_strana;
    const Testo campo = spezza_str(testo, a, b);
    VERIFICA(campo.size() <= testo.size());
    return 0;
}
