#include "platform/servizi_qt.h"

#include "core/cp1252.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

namespace {

// Dialog texts are often made of fixed-width fields: a lone CR keeps its column as a blank.
QString per_dialogo(const Testo& testo)
{
    return per_schermo(testo, CrIsolato::Blank);
}

// A message box with one OK button. A message box wraps a text wider than about 500 pixels each
// time it sizes itself (on show and on every layout request), which breaks the columns of a text
// made of 80-character fields: in that mode the box undoes the wrapping after each sizing.
class MessaggioQt : public QMessageBox
{
  public:
    MessaggioQt(const QString& titolo, const QString& testo, QWidget* genitore)
        : QMessageBox(QMessageBox::NoIcon, titolo, testo, QMessageBox::Ok, genitore)
    {
    }

    bool senza_a_capo = false;

  protected:
    void showEvent(QShowEvent* evento) override
    {
        QMessageBox::showEvent(evento);
        allarga();
    }

    bool event(QEvent* evento) override
    {
        const bool gestito = QMessageBox::event(evento);
        if (evento->type() == QEvent::LayoutRequest) allarga();
        return gestito;
    }

  private:
    void allarga()
    {
        auto* etichetta = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!senza_a_capo || !etichetta || !isVisible()) return;
        etichetta->setWordWrap(false);
        layout()->activate();
        const QSize voluta = layout()->totalMinimumSize().expandedTo(QSize(width(), 0));
        if (voluta != size()) {
            // Centred again over the window (or the screen), and kept on the screen.
            QRect posto(QPoint(), voluta);
            if (const QScreen* schermo = screen()) {
                const QRect libero = schermo->availableGeometry();
                posto.moveCenter(parentWidget() ? parentWidget()->window()->geometry().center()
                                                : libero.center());
                posto.moveLeft(
                    qMax(libero.left(), qMin(posto.left(), libero.right() - posto.width())));
                posto.moveTop(
                    qMax(libero.top(), qMin(posto.top(), libero.bottom() - posto.height())));
            }
            setFixedSize(voluta);
            move(posto.topLeft());
        }
        // Unwrapping asks for another layout pass, which would wrap the text again.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }
};

} // namespace

void DialoghiQt::messaggio(const Testo& titolo, const Testo& testo, Stile stile)
{
    MessaggioQt box(per_dialogo(titolo), per_dialogo(testo), genitore_);
    box.setTextFormat(Qt::PlainText);
    if (stile == Stile::Monospazio) {
        box.senza_a_capo = true;
        if (auto* etichetta = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            etichetta->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    box.exec();
}

Testo DialoghiQt::chiedi(const Testo& titolo, const Testo& prompt, Stile stile)
{
    QInputDialog box(genitore_);
    box.setWindowTitle(per_dialogo(titolo));
    box.setLabelText(per_dialogo(prompt));
    box.setInputMode(QInputDialog::TextInput);
    box.setTextValue(QString());
    if (stile == Stile::Segreto) box.setTextEchoMode(QLineEdit::Password);
    if (box.exec() != QDialog::Accepted) return {};
    return a_cp1252(box.textValue());
}

QDateTime OrologioQt::adesso()
{
    // Whole seconds by subtracting the milliseconds: rebuilding the time of day would be
    // ambiguous in the hour that repeats when daylight saving ends.
    const QDateTime t = QDateTime::currentDateTime();
    return t.addMSecs(-t.time().msec());
}

float CasualeQt::prossimo()
{
    // 24 random bits give every float in [0, 1) on an even grid, never 1.
    return float(gen_.generate() >> 8) * (1.0f / 16777216.0f);
}

bool ProcessiQt::avvia(const QString& programma, const QStringList& argomenti)
{
    QProcess processo;
    processo.setProgram(programma);
    processo.setArguments(argomenti);
    processo.setStandardInputFile(QProcess::nullDevice());
    processo.setStandardOutputFile(QProcess::nullDevice());
    processo.setStandardErrorFile(QProcess::nullDevice());
    return processo.startDetached();
}

void TerminazioneQt::termina()
{
    std::fflush(nullptr);
    std::_Exit(0);
}
