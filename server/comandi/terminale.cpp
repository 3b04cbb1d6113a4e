/*
 * Reads a password from standard input, hiding what is typed when a terminal is there.
 * chiedi_password runs the dialogue and its attempts, and leggi_riga fetches each line, through
 * the console's own calls on Windows or by switching the terminal's echo off on Unix. Prompts go
 * to standard error, which leaves standard output to the program's results. The terminal's earlier
 * mode is put back after each line.
 */
#include "server/comandi/terminale.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Asking for the mode fails on a pipe or a file, which tells a real console from redirected input.
bool console_in_ingresso()
{
    DWORD modo = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &modo) != 0;
}

// The console's own reading, in UTF-16: the console's code page is not the one the rest of
// Windows uses, and a password with an accent must be the same on every PC.
bool leggi_dalla_console(QString& riga)
{
    const HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD modo = 0;
    ::GetConsoleMode(h, &modo);
    ::SetConsoleMode(h, (modo | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    riga.clear();
    bool ok = false;
    // The line may arrive in pieces; at most 64 pieces of 256 units are taken, 16384 in all.
    // Without an Enter within them the reading counts as failed.
    for (int giro = 0; giro < 64; ++giro) {
        wchar_t blocco[256];
        DWORD letti = 0;
        if (!::ReadConsoleW(h, blocco, 256, &letti, nullptr) || letti == 0) break;
        riga += QString::fromWCharArray(blocco, int(letti));
        if (riga.endsWith(QLatin1Char('\n'))) {
            ok = true;
            break;
        }
    }
    ::SetConsoleMode(h, modo);
    std::fputc('\n', stderr); // the Enter that was not shown
    while (riga.endsWith(QLatin1Char('\n')) || riga.endsWith(QLatin1Char('\r')))
        riga.chop(1);
    return ok;
}
#endif

// Gives the line without its ending; false when the input ended before any character came.
bool leggi_riga(QString& riga, bool nascosta)
{
#ifdef Q_OS_WIN
    if (nascosta && console_in_ingresso()) return leggi_dalla_console(riga);
#endif
#ifdef Q_OS_UNIX
    termios prima{};
    const bool terminale =
        nascosta && ::isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &prima) == 0;
    if (terminale) {
        termios senza_eco = prima;
        senza_eco.c_lflag &= ~tcflag_t(ECHO);
        // With echo off the Enter would not show either and the next message would follow the
        // prompt on the same line; ECHONL shows just the line break.
        senza_eco.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSANOW, &senza_eco);
    }
#endif
    std::string s;
    const bool ok = bool(std::getline(std::cin, s));
#ifdef Q_OS_UNIX
    // Put back whether or not a line was read, or the shell would be left without echo.
    if (terminale) tcsetattr(STDIN_FILENO, TCSANOW, &prima);
#endif
    // Piped text with Windows line endings keeps a carriage return that is not part of the
    // password.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    riga = QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
    return ok;
}

} // namespace

// Only the return value tells success: `errore` is filled in advance and may hold text even when a
// password was accepted.
bool chiedi_password(const QString& domanda, QString& password, QString& errore,
                     const std::function<QString(const QString&)>& controlla)
{
    bool terminale = false;
#ifdef Q_OS_UNIX
    terminale = ::isatty(STDIN_FILENO);
#endif
#ifdef Q_OS_WIN
    terminale = console_in_ingresso();
#endif
    // Bounded: a refused password or a mistyped repetition is asked again a few times.
    errore = QStringLiteral("%1: le password date non coincidono").arg(domanda);
    // Refusals and mismatches share the same five attempts, and `errore` keeps the reason of the
    // latest one.
    for (int tentativo = 0; tentativo < 5; ++tentativo) {
        std::fprintf(stderr, "%s: ", domanda.toLocal8Bit().constData());
        std::fflush(stderr);
        if (!leggi_riga(password, true)) {
            errore = QStringLiteral("%1: nessuna password data").arg(domanda);
            return false;
        }
        if (const QString problema = controlla ? controlla(password) : QString();
            !problema.isEmpty()) {
            if (!terminale) {
                errore = problema;
                return false;
            }
            std::fprintf(stderr, "%s: riprova.\n", problema.toLocal8Bit().constData());
            errore = QStringLiteral("%1: %2").arg(domanda, problema);
            continue;
        }
        // Piped input has nobody to mistype it, so no repetition is read.
        if (!terminale) return true;
        std::fprintf(stderr, "Ripeti la password: ");
        std::fflush(stderr);
        QString ancora;
        // The input ended before the repetition: asking again would find nothing more.
        if (!leggi_riga(ancora, true)) break;
        if (ancora == password) return true;
        std::fprintf(stderr, "Le due password sono diverse: riprova.\n");
        errore = QStringLiteral("%1: le password date non coincidono").arg(domanda);
    }
    return false;
}
