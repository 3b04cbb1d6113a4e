#include "platform/segnali.h"

#include "core/segnali_evento.h"

#include <QObject>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#endif

#ifdef Q_OS_UNIX
namespace {

const char* nome_segnale(int numero)
{
    switch (numero) {
    case SIGTERM:
        return "TERM";
    case SIGHUP:
        return "HUP";
    case SIGINT:
        return "INT";
    default:
        return "?";
    }
}

} // namespace
#endif

void rifiuta_segnali(QObject* genitore)
{
#ifdef Q_OS_UNIX
    const bool fatto = segnali_come_eventi(genitore, {SIGTERM, SIGHUP, SIGINT}, [](int numero) {
        std::fprintf(stderr,
                     "quadrivo: segnale %s ignorato: una prova in corso non si chiude "
                     "(solo SIGKILL termina il client)\n",
                     nome_segnale(numero));
        std::fflush(stderr);
    });
    if (!fatto) {
        std::fprintf(stderr, "quadrivo: impossibile intercettare i segnali: %s\n",
                     std::strerror(errno));
        return;
    }
    // Standard error may be a pipe whose reader is gone (the terminal closed): writing the note
    // there must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
#else
    Q_UNUSED(genitore);
#endif
}
