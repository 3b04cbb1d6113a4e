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

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#include <windows.h>
#include <shellapi.h>
#endif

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

#ifdef Q_OS_WIN
namespace {

// The shell opens a file or link with its associated application, shown normally; the path or
// link is one wide-character argument, so accented names reach the right file.
bool apri_con_la_shell(const QString& cosa)
{
    const auto esito = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(cosa.utf16()), nullptr,
                      nullptr, SW_SHOWNORMAL));
    return esito > 32;
}

// A batch file runs in the interpreter named by ComSpec: "/d /c" plus the quoted path, which is
// how Windows itself starts one. CREATE_NO_WINDOW keeps a console from flashing over the test.
// The path comes from the program, never from outside input; it runs in the working directory.
bool avvia_batch(const QString& script)
{
    if (!QFileInfo(script).isFile()) return false;
    QString interprete = qEnvironmentVariable("ComSpec");
    if (interprete.isEmpty()) interprete = QStringLiteral("cmd.exe");
    QString riga = QStringLiteral("\"%1\" /d /c \"\"%2\"\"")
                       .arg(QDir::toNativeSeparators(interprete), QDir::toNativeSeparators(script));
    const QString cartella = QDir::toNativeSeparators(QDir::currentPath());
    STARTUPINFOW avvio{};
    avvio.cb = sizeof(avvio);
    PROCESS_INFORMATION processo{};
    std::wstring comando = riga.toStdWString();
    const std::wstring applicazione = QDir::toNativeSeparators(interprete).toStdWString();
    if (!CreateProcessW(QFileInfo(interprete).isAbsolute() ? applicazione.c_str() : nullptr,
                        comando.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                        reinterpret_cast<const wchar_t*>(cartella.utf16()), &avvio, &processo))
        return false;
    CloseHandle(processo.hThread);
    CloseHandle(processo.hProcess);
    return true;
}

} // namespace
#endif

bool ProcessiQt::avvia(const QString& programma, const QStringList& argomenti)
{
#ifdef Q_OS_WIN
    if (programma == programma_apertura) return argomenti.size() == 1 && apri_con_la_shell(argomenti[0]);
    if (argomenti.isEmpty() && (programma.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive) ||
                                programma.endsWith(QStringLiteral(".cmd"), Qt::CaseInsensitive)))
        return avvia_batch(programma);
#endif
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
