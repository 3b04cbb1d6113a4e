#include "core/numeri.h"
#include "window/quizz.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Review of one wrong answer: heading, the question, all five answers in questionnaire order
// with an arrow before the correct one, and the answer the student chose.
Testo testo_revisione(int e, int nerrati, const Domanda& d, qint16 risposta_data)
{
    Testo t;
    t += "QUIZ ERRATO N." + cifre(e) + " SU " + cifre(nerrati) + " SBAGLIATI " + CRLF;
    t += Testo(56, '_') + CRLF;
    for (int j = 1; j <= 5; ++j)
        t += d.testo(j).get() + CRLF;
    t += CRLF;
    t += "RISPOSTE DISPONIBILI (-> evidenzia la corretta):" + CRLF;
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

} // namespace

void quizz::Correzione_risposta()
{
    imposta_testo(txtPunteggio, numero_in_testo(esatte) + "  " + numero_in_testo(numero_quiz));
    Password_correzione();
    if (terminato) return;
    servizi().dialoghi.messaggio(titolo, "Clicca ORA su bottone [INVIO AL SERVER!]");
}

void quizz::Password_correzione()
{
    imposta_testo(Txttesto, " TEST TERMINATO !!!");
    imposta_testo(Txtrisposta, "TEST TERMINATO !!!");
    const Testo attesa = togli_blank_finali(testata.pwd_correzione.get());
    // Asked until it matches; a termination that arrives meanwhile stops the wait. The teacher
    // types it on the student's screen, so it is not echoed.
    while (!terminato) {
        const Testo digitata = servizi().dialoghi.chiedi(
            titolo, "Digita la PASSWORD per CORREZIONE test...", Dialoghi::Stile::Segreto);
        if (digitata == attesa) return;
    }
}

double quizz::calcola_punteggio() const
{
    // A questionnaire without questions has no quotient; it scores 0 rather than a NaN or an
    // infinity that the dialogs would have to show.
    if (numero_quiz <= 0) return 0.0;
    return double(esatte) / double(numero_quiz) * 100.0;
}

void quizz::visualizza_errtot()
{
    Dialoghi& dialoghi = servizi().dialoghi;
    const Testo attesa = togli_blank_finali(testata.pwd_correzione.get());
    while (!terminato) {
        dialoghi.messaggio(titolo, "Punteggio conseguito: " + numero_in_testo(calcola_punteggio()) +
                                       " /Centesimi... ");
        if (terminato) return;

        const int sbagliati = qBound(0, int(nerrati), capacita_quiz);
        for (int e = 1; e <= sbagliati; ++e) {
            const QuizErrato& errato = errati(e);
            if (errato.numero < 1 || errato.numero > capacita_quiz) continue;
            dialoghi.messaggio(
                titolo, testo_revisione(e, nerrati, quiz(errato.numero), errato.risposta_data),
                Dialoghi::Stile::Monospazio);
            if (terminato) return;
        }

        dialoghi.messaggio(titolo, "Programma terminato, punteggio conseguito: " +
                                       numero_in_testo(calcola_punteggio()) + " /Centesimi... ");
        if (terminato) return;

        const Testo digitata = dialoghi.chiedi(
            titolo, "[INVIO] per rivedere correzione, [password=stop]", Dialoghi::Stile::Segreto);
        if (digitata == attesa) {
            termina();
            return;
        }
    }
}
