// The correction gate at the end of the questions, and the review after the results are sent.

#include "window/quizz.h"

#include "core/numeri.h"
#include "window/risposte.h"

#include <QLineEdit>
#include <QPlainTextEdit>

void quizz::Correzione_risposta()
{
    imposta_testo(txtPunteggio, testo_punteggio(prova_));
    Password_correzione();
    if (terminato_) return;
    servizi_.dialoghi.messaggio(titolo_, "Clicca ORA su bottone [INVIO AL SERVER!]");
}

void quizz::Password_correzione()
{
    imposta_testo(Txttesto, " TEST TERMINATO !!!");
    imposta_testo(Txtrisposta, "TEST TERMINATO !!!");
    const Testo attesa = togli_blank_finali(prova_.testata.pwd_correzione.get());
    // Asked until it matches; a termination that arrives meanwhile stops the wait. The teacher
    // types it on the student's screen, so it is not echoed.
    while (!terminato_) {
        const Testo digitata = servizi_.dialoghi.chiedi(
            titolo_, "Digita la PASSWORD per CORREZIONE test...", Dialoghi::Stile::Segreto);
        if (digitata == attesa) return;
    }
}

void quizz::visualizza_errtot()
{
    Dialoghi& dialoghi = servizi_.dialoghi;
    const Testo attesa = togli_blank_finali(prova_.testata.pwd_correzione.get());
    while (!terminato_) {
        dialoghi.messaggio(titolo_, testo_punteggio_conseguito(prova_));
        if (terminato_) return;

        for (const Testo& revisione : revisioni(prova_)) {
            dialoghi.messaggio(titolo_, revisione, Dialoghi::Stile::Monospazio);
            if (terminato_) return;
        }

        dialoghi.messaggio(titolo_, testo_programma_terminato(prova_));
        if (terminato_) return;

        const Testo digitata = dialoghi.chiedi(
            titolo_, "[INVIO] per rivedere correzione, [password=stop]", Dialoghi::Stile::Segreto);
        if (digitata == attesa) {
            termina();
            return;
        }
    }
}
