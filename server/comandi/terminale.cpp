#include "server/comandi/terminale.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

bool leggi_riga(QString& riga, bool nascosta)
{
#ifdef Q_OS_UNIX
    termios prima{};
    const bool terminale =
        nascosta && ::isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &prima) == 0;
    if (terminale) {
        termios senza_eco = prima;
        senza_eco.c_lflag &= ~tcflag_t(ECHO);
        senza_eco.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSANOW, &senza_eco);
    }
#endif
    std::string s;
    const bool ok = bool(std::getline(std::cin, s));
#ifdef Q_OS_UNIX
    if (terminale) tcsetattr(STDIN_FILENO, TCSANOW, &prima);
#endif
    if (!s.empty() && s.back() == '\r') s.pop_back();
    riga = QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
    return ok;
}

} // namespace

bool chiedi_password(const QString& domanda, QString& password, QString& errore)
{
    bool terminale = false;
#ifdef Q_OS_UNIX
    terminale = ::isatty(STDIN_FILENO);
#endif
    for (int tentativo = 0; tentativo < 3; ++tentativo) {
        std::fprintf(stderr, "%s: ", domanda.toLocal8Bit().constData());
        std::fflush(stderr);
        if (!leggi_riga(password, true)) {
            errore = QStringLiteral("%1: nessuna password data").arg(domanda);
            return false;
        }
        if (!terminale) return true;
        std::fprintf(stderr, "Ripeti la password: ");
        std::fflush(stderr);
        QString ancora;
        if (!leggi_riga(ancora, true)) break;
        if (ancora == password) return true;
        std::fprintf(stderr, "Le due password sono diverse: riprova.\n");
    }
    errore = QStringLiteral("%1: le password date non coincidono").arg(domanda);
    return false;
}
