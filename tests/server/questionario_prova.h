#pragma once

#include <QByteArray>
#include <QByteArrayList>

// A small questionnaire as a teacher writes it, for the server's tests.
namespace prova {

inline QByteArray domanda(const QByteArray& testa, const QByteArrayList& righe,
                          const QByteArrayList& risposte, const QByteArray& corretta)
{
    QByteArray d = testa + '\n';
    for (int i = 0; i < 5; ++i)
        d += righe.value(i) + '\n';
    d += '\n';
    for (int i = 0; i < 5; ++i)
        d += risposte.value(i) + '\n';
    return d + corretta + '\n';
}

inline QByteArray testata(const QByteArray& consegna = "consegna")
{
    return "inizio\n" + consegna + "\ncorreggi\n100\nriga libera\n0\n";
}

// Three questions: 3, 2 and 4 answers; the correct ones are 1, 2 and 3.
inline QByteArray questionario()
{
    return testata() +
           domanda("Domanda 1 (tempo=5) [I:foto.png]", {"Quanto fa 2+2?"}, {"4", "3", "5"}, "1") +
           domanda("Domanda 2", {"La capitale d'Italia", "è Milano?"}, {"Sì", "No"}, "2") +
           domanda("Domanda 3 [L:https://example.org/a b]", {"Scegli la terza"},
                   {"a", "b", "c", "d"}, "3");
}

} // namespace prova
