// What the steps of the test show in the window, and what they read from it.

#include "window/quizz.h"

#include "core/cp1252.h"
#include "core/numeri.h"
#include "testrun/testi.h"
#include "window/risposte.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

Testo quizz::nome_alunno() const
{
    return testo_di(casella_nome_);
}

Testo quizz::nome_server() const
{
    return testo_di(casella_server_);
}

void quizz::mostra_server(const Testo& host)
{
    imposta_testo(casella_server_, host);
}

// The score is read back from its box, so it is the text as shown, not a number.
Testo quizz::punteggio() const
{
    return testo_di(casella_punteggio_);
}

void quizz::mostra_punteggio(const Testo& punteggio)
{
    imposta_testo(casella_punteggio_, punteggio);
}

void quizz::didascalia_scarica(const Testo& testo)
{
    QFont carattere = bottone_scarica_->font();
    carattere.setBold(true);
    bottone_scarica_->setFont(carattere);
    imposta_testo(bottone_scarica_, testo);
}

// Locks the name and the server once the download starts, so neither can be edited while it runs.
// The caption goes through didascalia_scarica() to get the bold face.
void quizz::scaricamento_avviato(const Testo& ip)
{
    bottone_scarica_->setEnabled(false);
    casella_nome_->setEnabled(false);
    casella_server_->setEnabled(false);
    imposta_testo(etichetta_ip_, testi::prefisso_ip.testo() + ip);
    didascalia_scarica(testi::scarica_attendere);
}

void quizz::pezzo_arrivato(qint64 byte)
{
    elenco_pezzi_->addItem(da_cp1252(numero_in_testo(double(byte))));
}

void quizz::prova_avviata()
{
    // Only the text changes here: the bold face that scaricamento_avviato() gave the button stays.
    imposta_testo(bottone_scarica_, testi::scarica_buon_test);
    contatore_domande_->show();
}

// Brings the window in one step to where scaricamento_avviato() and prova_avviata() would have
// left it, with the name and server boxes filled from the arguments and the time panel shown as
// well.
void quizz::prova_ripresa(const Testo& nome, const Testo& host, const Testo& ip)
{
    imposta_testo(casella_nome_, nome);
    imposta_testo(casella_server_, host);
    casella_nome_->setEnabled(false);
    casella_server_->setEnabled(false);
    imposta_testo(etichetta_ip_, testi::prefisso_ip.testo() + ip);
    bottone_scarica_->setEnabled(false);
    didascalia_scarica(testi::scarica_buon_test);
    contatore_domande_->show();
    pannello_tempo_->setVisible(true);
}

void quizz::mostra_pannello_tempo()
{
    pannello_tempo_->setVisible(true);
}

void quizz::aggiorna_tempo(const Testo& pannello)
{
    imposta_testo(pannello_tempo_, pannello);
}

void quizz::mostra_testi(const Testo& domanda, const Testo& risposte)
{
    imposta_testo(casella_domanda_, domanda);
    imposta_testo(casella_risposte_, risposte);
}

void quizz::mostra_testo_domanda(const Testo& testo)
{
    imposta_testo(casella_domanda_, testo);
}

// Must come before the first mostra_opzioni(), which gives the confirm button the focus only when
// it is enabled.
void quizz::domande_avviate()
{
    bottone_conferma_->setEnabled(true);
}

void quizz::annerisci_risposte()
{
    QPalette tavolozza = casella_risposte_->palette();
    // All three colour groups are set, so the answers stay black also when the box is disabled or
    // the window is inactive.
    for (const auto gruppo : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        tavolozza.setColor(gruppo, QPalette::Text, Qt::black);
    casella_risposte_->setPalette(tavolozza);
}

// Hides the picture and caption of the question before, so those of the new question must be shown
// after this call.
void quizz::mostra_domanda(const Testo& righe, const Testo& risposte)
{
    annerisci_risposte();
    mostra_testi(righe, risposte);
    figura_->hide();
    didascalia_figura_->hide();
}

void quizz::mostra_opzioni(int opzioni, const Testo& numero)
{
    opzioni_[0]->setChecked(true);
    opzioni_[0]->setEnabled(true);
    // Option k is enabled when k is at most `opzioni`: with 3 options, 3 > 2 enables the third and
    // 3 > 3 leaves the fourth disabled.
    for (int k = 2; k <= 5; ++k)
        opzione(k)->setEnabled(opzioni > k - 1);
    imposta_testo(contatore_domande_, numero);
    descrivi_domanda();
    // Keys A..E choose, Enter confirms: the confirm button holds the focus while a question shows.
    if (bottone_conferma_->isEnabled()) bottone_conferma_->setFocus(Qt::TabFocusReason);
}

// Gives the lowest checked position from 1 to 5, or 0 when no option is checked.
int quizz::scelta() const
{
    for (int k = 1; k <= 5; ++k)
        if (opzione(k)->isChecked()) return k;
    return 0;
}

void quizz::domande_finite()
{
    annerisci_risposte();
    bottone_conferma_->setEnabled(false);
    figura_->hide();
    didascalia_figura_->hide();
}

void quizz::invio_possibile()
{
    bottone_invio_->setEnabled(true);
    // The keyboard path goes on from the button that comes next.
    bottone_invio_->setFocus(Qt::TabFocusReason);
}

void quizz::mostra_didascalia_figura()
{
    didascalia_figura_->show();
}

void quizz::figura_caricata(const QImage& immagine, const QString& nome)
{
    mostra_figura(immagine, nome);
    figura_->show();
}

// A picture loaded earlier may still be in place, so it is hidden and the caption stands alone.
void quizz::figura_mancante()
{
    figura_->hide();
    didascalia_figura_->show();
}
