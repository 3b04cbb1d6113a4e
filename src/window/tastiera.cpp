// The keyboard path through the test, beside the mouse path: Enter in the name box and in the
// server box does what their click does and moves on; Enter on a command button presses it;
// the keys A to E (and 1 to 5) select the matching enabled option.

#include "window/quizz.h"
#include "window/risposte.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

namespace {

bool e_invio(const QKeyEvent* tasto)
{
    return tasto->key() == Qt::Key_Return || tasto->key() == Qt::Key_Enter;
}

} // namespace

void quizz::collega_tastiera()
{
    for (QPushButton* p : {bottone_scarica_, bottone_conferma_, bottone_invio_})
        p->installEventFilter(this);
    for (int k = 1; k <= 5; ++k) {
        const QList<QKeySequence> tasti = {QKeySequence(Qt::Key_A + (k - 1)),
                                           QKeySequence(Qt::Key_1 + (k - 1))};
        for (const QKeySequence& t : tasti) {
            // In a text box the letters are typed, not shortcuts: a box takes them first.
            auto* scorciatoia = new QShortcut(t, this);
            scorciatoia->setContext(Qt::WindowShortcut);
            connect(scorciatoia, &QShortcut::activated, this, [this, k] { scegli_con_tasto(k); });
        }
    }
}

void quizz::scegli_con_tasto(int k)
{
    QRadioButton* o = opzione(k);
    // The same as a click on the option: a disabled one cannot be chosen.
    if (o && o->isEnabled() && o->isVisible()) o->setChecked(true);
}

bool quizz::tasto_premuto(QObject* oggetto, QKeyEvent* tasto)
{
    if (!e_invio(tasto) || tasto->isAutoRepeat()) return false;
    auto* controllo = qobject_cast<QWidget*>(oggetto);
    if (!controllo || !controllo->isEnabled()) return false;
    if (controllo == casella_nome_) {
        nome_cliccato();
        casella_server_->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (controllo == casella_server_) {
        server_cliccato();
        bottone_scarica_->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (auto* p = qobject_cast<QPushButton*>(controllo)) {
        p->click();
        return true;
    }
    return false;
}
