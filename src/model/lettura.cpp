#include "model/prova.h"

#include "core/intestazione.h"
#include "core/lettore.h"
#include "core/numeri.h"
#include "core/protocollo.h"
#include "scramble/cripto.h"

namespace {

// The longest time limit, in whole minutes, whose seconds fit a 16-bit Integer (546 * 60 = 32760).
constexpr qint16 minuti_massimi = 32767 / 60;

} // namespace

void carica_testata(Testata& testata, const Testo& dati, qint32& cursore)
{
    qint32 i = cursore;
    const Testo partenza = spezza_str(dati, i, cursore);
    const Testo consegna = spezza_str(dati, i, cursore);
    const Testo correzione = spezza_str(dati, i, cursore);
    const Testo porta = spezza_str(dati, i, cursore);
    spezza_str(dati, i, cursore); // read and dropped
    const Testo dimensione = spezza_str(dati, i, cursore);
    testata.pwd_partenza = partenza;
    testata.pwd_consegna = consegna;
    testata.pwd_correzione = correzione;
    testata.porta = porta;
    testata.dimensione = dimensione;
}

EsitoQuestionario esamina_questionario(Testo& dati, qint32 byte_totali, int chiave,
                                       Testata& testata, qint32& cursore)
{
    cripto_testo(dati, chiave);
    cursore = 1;
    carica_testata(testata, dati, cursore);
    if (dati.isEmpty()) return EsitoQuestionario::Fermo;
    // A header whose six lines have not all come declares nothing yet: a size field cut short
    // ("    12" of "    129") would read as a smaller size and let a truncated questionnaire
    // through. Noise, though, is noise however much of it came (a CR that waits for its LF is
    // no noise).
    if (cursore == -1) {
        Testo finora = dati;
        if (finora.endsWith('\r')) finora.chop(1);
        return intestazione_plausibile(finora) || dati.startsWith(prefisso_kill)
                   ? EsitoQuestionario::Fermo
                   : EsitoQuestionario::ImpostazioniDiverse;
    }
    // More bytes than the header declares must have come.
    if (!(double(byte_totali) > valore_numerico(testata.dimensione.get())))
        return EsitoQuestionario::Fermo;
    if (dati.startsWith(prefisso_kill)) return EsitoQuestionario::Rifiutato;
    if (!intestazione_plausibile(dati)) return EsitoQuestionario::ImpostazioniDiverse;
    return EsitoQuestionario::Accettato;
}

LetturaQuiz carica_quiz(Prova& prova, const Testo& dati, qint32& cursore)
{
    LetturaQuiz esito;
    qint32 i = cursore;
    // Every pass empties both boxes and then shows its lines in the question box; nothing is
    // painted in between, so only what the last pass left is shown.
    while (cursore != -1) {
        // Every pass takes a slot, and the pass that meets the end of the text takes the one
        // after the last question: with the store full, a further question cannot be read, so
        // the reading ends here and the questionnaire keeps its first 299 questions.
        if (prova.numero_quiz >= capacita_quiz) {
            cursore = -1;
            break;
        }
        ++prova.numero_quiz;
        Domanda& d = prova.quiz(prova.numero_quiz);
        esito.letto = true;

        const Testo testa = spezza_str(dati, i, cursore);
        if (prova.numero_quiz == 1) {
            prova.durata = 3600;
            if (const std::optional<Testo> minuti = marcatore_tempo(testa)) {
                // Rounded minutes beyond what a 16-bit count of seconds holds are clamped to the
                // nearest whole minute that fits, so the panel still shows whole minutes.
                const qint16 m = qBound<qint16>(-minuti_massimi, intero16(valore_numerico(*minuti)),
                                                minuti_massimi);
                prova.durata = qint16(m * 60);
                esito.tempo_marcato = true;
            }
            esito.prima_domanda = true;
        }

        d.media = Testo();
        const MarcatoreMedia marcatore = marcatore_media(testa);
        if (marcatore.presente) {
            d.tipo_media = marcatore.tipo;
            d.media = marcatore.nome;
        }

        Testo righe;
        for (int j = 1; j <= 5; ++j) {
            d.testo(j) = spezza_str(dati, i, cursore);
            righe += d.testo(j).get() + CRLF;
        }
        esito.righe_mostrate = righe;

        spezza_str(dati, i, cursore); // read and dropped

        for (int j = 1; j <= 5; ++j) {
            d.risposta(j) = spezza_str(dati, i, cursore);
            if (!riga_vuota(d.risposta(j))) ++d.nrisp;
        }
        d.corretta = intero16(valore_numerico(spezza_str(dati, i, cursore)));
    }
    --prova.numero_quiz;
    return esito;
}

void azzera_scelte(Prova& prova)
{
    for (int i = 1; i <= capacita_quiz; ++i)
        prova.quiz(i).scelta = 1;
}
