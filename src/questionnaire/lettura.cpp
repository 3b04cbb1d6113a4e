#include "window/quizz.h"

#include "core/lettore.h"
#include "core/numeri.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace {

// The longest time limit, in whole minutes, whose seconds fit a 16-bit Integer (546 * 60 = 32760).
constexpr qint16 minuti_massimi = 32767 / 60;

} // namespace

Testo quizz::spezza_str(qint32& i, qint32& posizione)
{
    return ::spezza_str(dati_ricevuti, i, posizione);
}

void quizz::carica_testata()
{
    qint32 i = cursore;
    const Testo partenza = spezza_str(i, cursore);
    const Testo consegna = spezza_str(i, cursore);
    const Testo correzione = spezza_str(i, cursore);
    const Testo porta = spezza_str(i, cursore);
    spezza_str(i, cursore); // read and dropped
    const Testo dimensione = spezza_str(i, cursore);
    testata.pwd_partenza = partenza;
    testata.pwd_consegna = consegna;
    testata.pwd_correzione = correzione;
    testata.porta = porta;
    testata.dimensione = dimensione;
}

bool quizz::Riga_vuota(const Testo& riga) const
{
    return riga_vuota(riga);
}

void quizz::carica_quiz()
{
    qint32 i = cursore;
    // Every pass empties both boxes and then shows its lines in Txttesto; nothing is painted
    // in between, so the boxes are set once, after the loop, to what the last pass left.
    bool letto = false;
    Testo righe_mostrate;
    while (cursore != -1) {
        // Every pass takes a slot, and the pass that meets the end of the text takes the one
        // after the last question: with the store full, a further question cannot be read, so
        // the reading ends here and the questionnaire keeps its first 299 questions.
        if (numero_quiz >= capacita_quiz) {
            cursore = -1;
            break;
        }
        ++numero_quiz;
        Domanda& d = quiz(numero_quiz);
        letto = true;

        const Testo testa = spezza_str(i, cursore);
        if (numero_quiz == 1) {
            durata = 3600;
            if (const std::optional<Testo> minuti = marcatore_tempo(testa)) {
                // Rounded minutes beyond what a 16-bit count of seconds holds are clamped to the
                // nearest whole minute that fits, so the panel still shows whole minutes.
                const qint16 m = qBound<qint16>(-minuti_massimi, intero16(valore_numerico(*minuti)),
                                                minuti_massimi);
                durata = qint16(m * 60);
                imposta_tempo(durata);
            }
            Lbl_tempo->setVisible(true);
        }

        d.media = Testo();
        const MarcatoreMedia marcatore = marcatore_media(testa);
        if (marcatore.presente) {
            d.tipo_media = marcatore.tipo;
            d.media = marcatore.nome;
        }

        Testo righe;
        for (int j = 1; j <= 5; ++j) {
            d.testo(j) = spezza_str(i, cursore);
            righe += d.testo(j).get() + CRLF;
        }
        righe_mostrate = righe;

        spezza_str(i, cursore); // read and dropped

        for (int j = 1; j <= 5; ++j) {
            d.risposta(j) = spezza_str(i, cursore);
            if (!Riga_vuota(d.risposta(j))) ++d.nrisp;
        }
        d.corretta = intero16(valore_numerico(spezza_str(i, cursore)));
    }
    --numero_quiz;
    if (letto) {
        imposta_testo(Txttesto, righe_mostrate);
        imposta_testo(Txtrisposta, {});
    }
}
