#include "platform/servizi_qt.h"

#include "core/cp1252.h"

#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace {

// CR LF is a line break on screen.
QString per_schermo(const Testo& testo)
{
    Testo t = testo;
    t.replace("\r\n", "\n");
    return da_cp1252(t);
}

} // namespace

void DialoghiQt::messaggio(const Testo& titolo, const Testo& testo, Stile stile)
{
    QMessageBox box(QMessageBox::NoIcon, per_schermo(titolo), per_schermo(testo), QMessageBox::Ok,
                    genitore_);
    box.setTextFormat(Qt::PlainText);
    if (stile == Stile::Monospazio) {
        // Review texts are made of 80-character fields: keep their columns.
        if (auto* etichetta = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            etichetta->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    box.exec();
}

Testo DialoghiQt::chiedi(const Testo& titolo, const Testo& prompt)
{
    QInputDialog box(genitore_);
    box.setWindowTitle(per_schermo(titolo));
    box.setLabelText(per_schermo(prompt));
    box.setTextValue(QString());
    if (box.exec() != QDialog::Accepted)
        return {};
    return a_cp1252(box.textValue());
}

QDateTime OrologioQt::adesso()
{
    QDateTime t = QDateTime::currentDateTime();
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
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
