#include "core/numeri.h"
#include "window/quizz.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

bool posizione_valida(int k)
{
    return k >= 1 && k <= 5;
}
bool numero_valido(int n)
{
    return n >= 1 && n <= capacita_quiz;
}

} // namespace

void quizz::prossima_domanda()
{
    // The answers box is disabled, so the colour that shows is the disabled one.
    {
        QPalette tavolozza = Txtrisposta->palette();
        for (const auto gruppo : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            tavolozza.setColor(gruppo, QPalette::Text, Qt::black);
        Txtrisposta->setPalette(tavolozza);
    }

    if (corrente > numero_quiz || !numero_valido(corrente)) {
        Cmdconferma->setEnabled(false);
        Pictimg->hide();
        LBLimmagine->hide();
        Correzione_risposta();
        if (terminato) return;
        Cmdinvio->setEnabled(true);
        // The keyboard path goes on from the button that comes next.
        Cmdinvio->setFocus(Qt::TabFocusReason);
        return;
    }

    const Estrazione& posto = estratti(corrente);
    const qint16 q = posto.numero;
    // Only a draw that never ran leaves 0 here; show an empty question rather than touch a
    // slot that does not exist.
    const Domanda vuota{};
    const Domanda& domanda = numero_valido(q) ? quiz(q) : vuota;

    Testo righe;
    for (int j = 1; j <= 5; ++j)
        righe += domanda.testo(j).get() + CRLF;
    imposta_testo(Txttesto, righe);

    int opzioni = domanda.nrisp;
    Testo risposte;
    for (int k = 1; k <= qBound(0, int(domanda.nrisp), 5); ++k) {
        const int numero = posto.ordine(k);
        const Testo a = posizione_valida(numero) ? domanda.risposta(numero).get() : Testo();
        if (Riga_vuota(a)) {
            --opzioni;
            continue;
        }
        risposte += char('A' + k - 1);
        risposte += ')';
        risposte += a + CRLF;
    }
    imposta_testo(Txtrisposta, risposte);

    Pictimg->hide();
    LBLimmagine->hide();

    const Testo media = domanda.media.get();
    if (!Riga_vuota(media)) {
        const Testo nome = togli_blank_finali(media);
        const Testo tipo = domanda.tipo_media.get();
        if (tipo == "link")
            apri_link(nome);
        else if (tipo == "imma")
            mostra_immagine(nome);
        else if (tipo == "altr")
            apri_altro(nome);
    }

    OptR1->setChecked(true);
    OptR1->setEnabled(true);
    for (int k = 2; k <= 5; ++k)
        opzione(k)->setEnabled(false);
    if (!tempo_disponibile()) opzioni = 1;
    for (int k = 2; k <= 5; ++k)
        if (opzioni > k - 1) opzione(k)->setEnabled(true);

    imposta_testo(Txtnumquiz, numero_in_testo(corrente) + " SU " + numero_in_testo(numero_quiz));
    descrivi_domanda();
    // Keys A..E choose, Enter confirms: the confirm button holds the focus while a question shows.
    if (Cmdconferma->isEnabled()) Cmdconferma->setFocus(Qt::TabFocusReason);
    ++corrente;
}

void quizz::registra_risposta()
{
    const int p = corrente - 1;
    if (!numero_valido(p)) return;
    const Estrazione& posto = estratti(p);
    const qint16 q = posto.numero;
    if (!numero_valido(q)) return;
    Domanda& domanda = quiz(q);

    for (int k = 1; k <= 5; ++k)
        if (opzione(k)->isChecked()) domanda.scelta = qint16(k);

    // A position holding 0 (no correct answer among the options) never counts as right.
    if (posizione_valida(posto.pos_corretta) && domanda.scelta == posto.pos_corretta) {
        ++esatte;
        return;
    }
    if (nerrati >= capacita_quiz) return;
    ++nerrati;
    QuizErrato& errato = errati(nerrati);
    errato.numero = q;
    errato.risposta_data = posizione_valida(domanda.scelta) ? posto.ordine(domanda.scelta) : 0;
}

void quizz::Cmdconferma_Click()
{
    if (terminato) return;
    Testo risposta = "s";
    if (tempo_disponibile())
        risposta = servizi().dialoghi.chiedi(titolo, "Confermi scelta ? ['s' per SI ]");
    if (terminato) return;
    if (risposta == "S" || risposta == "s") {
        registra_risposta();
        prossima_domanda();
    }
}
