/*
 * Turns the counts and wrong-answer records of a Prova into score texts, review pages and the
 * results message. The functions only read the Prova and keep no state. The review and the message
 * walk the same 1-based records: one looks up each question's text, the other passes on just the
 * two numbers.
 */
#include "model/prova.h"

#include "core/esiti.h"
#include "core/numeri.h"

#include <algorithm>

double calcola_punteggio(const Prova& prova)
{
    // A questionnaire without questions has no quotient; it scores 0 rather than a NaN or an
    // infinity that the dialogs would have to show.
    if (prova.numero_quiz <= 0) return 0.0;
    // Converted before dividing to keep the fraction: 18 right out of 24 gives 75, where an
    // integer quotient would give 0.
    return double(prova.esatte) / double(prova.numero_quiz) * 100.0;
}

Testo testo_punteggio(const Prova& prova)
{
    return riga_punteggio(prova.esatte, prova.numero_quiz);
}

Testo testo_punteggio_conseguito(const Prova& prova)
{
    return "Punteggio conseguito: " + numero_in_testo(calcola_punteggio(prova)) + " /Centesimi... ";
}

Testo testo_programma_terminato(const Prova& prova)
{
    return "Programma terminato, punteggio conseguito: " +
           numero_in_testo(calcola_punteggio(prova)) + " /Centesimi... ";
}

Testo testo_revisione(int e, int nerrati, const Domanda& d, qint16 risposta_data)
{
    Testo t;
    t += "QUIZ ERRATO N." + cifre(e) + " SU " + cifre(nerrati) + " SBAGLIATI " + CRLF;
    t += Testo(56, '_') + CRLF;
    for (int j = 1; j <= 5; ++j)
        t += d.testo(j).get() + CRLF;
    t += CRLF;
    t += "RISPOSTE DISPONIBILI (-> evidenzia la corretta):" + CRLF;
    // Answers are listed in questionnaire order, not in the order drawn for the student, so
    // corretta and risposta_data index them directly.
    for (int j = 1; j <= 5; ++j) {
        if (j == d.corretta) t += "->";
        t += d.risposta(j).get() + CRLF;
    }
    t += CRLF;
    // A question without answers records answer 0, which names no field: show it as the
    // blank answer it stands for.
    const bool ha_campo = risposta_data >= 1 && risposta_data <= 5;
    t += "TU HAI SCELTO: " +
         (ha_campo ? d.risposta(risposta_data).get() : Testo(CampoFisso<80>::larghezza, ' ')) +
         CRLF;
    return t;
}

QList<Testo> revisioni(const Prova& prova)
{
    QList<Testo> testi;
    const int sbagliati = qBound(0, int(prova.nerrati), capacita_quiz);
    for (int e = 1; e <= sbagliati; ++e) {
        const QuizErrato& errato = prova.errati(e);
        // The number indexes prova.quiz, so a record outside 1..300 is skipped. Headings are not
        // renumbered: without record 2 they go from 1 to 3.
        if (errato.numero < 1 || errato.numero > capacita_quiz) continue;
        testi.append(
            testo_revisione(e, prova.nerrati, prova.quiz(errato.numero), errato.risposta_data));
    }
    return testi;
}

Testo messaggio_esiti(const Prova& prova, const Testo& nome, const Testo& ip,
                      const Testo& punteggio)
{
    QList<RispostaErrata> errate;
    // Capped at the capacity of errati; a zero or negative count leaves the list empty.
    const int n = std::min<int>(prova.nerrati, prova.errati.capacita);
    for (int e = 1; e <= n; ++e)
        errate.append({prova.errati(e).numero, prova.errati(e).risposta_data});
    return componi_esiti(prova.testata.pwd_consegna.get(), nome, ip, punteggio, errate);
}
