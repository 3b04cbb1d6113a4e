// Showing the questions one at a time, recording each confirmed answer, and the clock panel.

#include "window/quizz.h"

#include "window/risposte.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

// The test is copied into prova_ before the first question shows, because every later step reads
// and advances that copy.
void quizz::inizia_prova(const Prova& prova)
{
    prova_ = prova;
    avvia_domande();
}

void quizz::avvia_domande()
{
    Cmdconferma->setEnabled(true);
    prossima_domanda();
}

// One turn of the question loop: avvia_domande starts it and each confirmed answer calls it again,
// until domanda_da_mostrare returns nothing and the correction gate opens.
void quizz::prossima_domanda()
{
    // The answers box is disabled, so the colour that shows is the disabled one.
    {
        QPalette tavolozza = Txtrisposta->palette();
        for (const auto gruppo : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            tavolozza.setColor(gruppo, QPalette::Text, Qt::black);
        Txtrisposta->setPalette(tavolozza);
    }

    const std::optional<VistaDomanda> vista = domanda_da_mostrare(prova_);
    if (!vista) {
        Cmdconferma->setEnabled(false);
        Pictimg->hide();
        LBLimmagine->hide();
        // Sent before the gate, which blocks on the password, so the status already says the
        // questions are over while the student waits.
        cambia_stato(StatoProva::Finito);
        Correzione_risposta();
        if (terminato_) return;
        Cmdinvio->setEnabled(true);
        // The keyboard path goes on from the button that comes next.
        Cmdinvio->setFocus(Qt::TabFocusReason);
        return;
    }

    imposta_testo(Txttesto, vista->righe);
    imposta_testo(Txtrisposta, vista->risposte);

    Pictimg->hide();
    LBLimmagine->hide();

    if (!vista->media.isEmpty()) {
        if (vista->tipo_media == "link")
            apri_link(vista->media);
        else if (vista->tipo_media == "imma")
            mostra_immagine(vista->media);
        else if (vista->tipo_media == "altr")
            apri_altro(vista->media);
    }

    int opzioni = vista->opzioni;
    // Back to A each time, so the previous question's choice cannot carry over or stay on an
    // option disabled here.
    OptR1->setChecked(true);
    OptR1->setEnabled(true);
    for (int k = 2; k <= 5; ++k)
        opzione(k)->setEnabled(false);
    // Out of time, only A stays enabled. Otherwise 3 options enable B (3 > 1) and C (3 > 2) but
    // not D (3 > 3).
    if (!tempo_disponibile()) opzioni = 1;
    for (int k = 2; k <= 5; ++k)
        if (opzioni > k - 1) opzione(k)->setEnabled(true);

    imposta_testo(Txtnumquiz, numero_domanda(prova_));
    descrivi_domanda();
    // Keys A..E choose, Enter confirms: the confirm button holds the focus while a question shows.
    if (Cmdconferma->isEnabled()) Cmdconferma->setFocus(Qt::TabFocusReason);
    // From here corrente is one past the question on screen; numero_domanda ran before this step,
    // registra_risposta runs after it.
    ++prova_.corrente;
    cambia_stato(StatoProva::InCorso);
}

void quizz::Cmdconferma_Click()
{
    if (terminato_) return;
    // Once time is out this preset answer stands, so the choice is recorded without asking.
    Testo risposta = "s";
    if (tempo_disponibile())
        risposta = servizi_.dialoghi.chiedi(titolo_, "Confermi scelta ? ['s' per SI ]");
    // Termination may have arrived while the dialog was open; nothing is recorded then.
    if (terminato_) return;
    if (risposta == "S" || risposta == "s") {
        int scelta = 0;
        for (int k = 1; k <= 5; ++k)
            if (opzione(k)->isChecked()) scelta = k;
        // Recorded and noted before prossima_domanda moves corrente on.
        registra_risposta(prova_, scelta);
        annota_risposta(scelta);
        prossima_domanda();
    }
}

void quizz::imposta_tempo(qint16 secondi)
{
    cronometro_.imposta(secondi);
}

bool quizz::tempo_disponibile()
{
    return cronometro_.disponibile();
}

void quizz::mostra_tempo()
{
    imposta_testo(Lbl_tempo, cronometro_.pannello(prova_.durata));
}
