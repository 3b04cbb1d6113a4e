#include "platform/segnali.h"

#include <QObject>
#include <QSocketNotifier>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

int descrittore_scrittura = -1;

extern "C" void al_segnale(int numero)
{
    const int salvato = errno;
    const unsigned char c = static_cast<unsigned char>(numero);
    // A full pipe loses the note, never the refusal: the signal is handled either way.
    [[maybe_unused]] const ssize_t n = ::write(descrittore_scrittura, &c, 1);
    errno = salvato;
}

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
    int coppia[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, coppia) != 0) {
        std::fprintf(stderr, "quadrivo: impossibile intercettare i segnali: %s\n",
                     std::strerror(errno));
        return;
    }
    descrittore_scrittura = coppia[0];
    const int lettura = coppia[1];
    auto* notifica = new QSocketNotifier(qintptr(lettura), QSocketNotifier::Read, genitore);
    QObject::connect(notifica, &QSocketNotifier::activated, genitore, [lettura] {
        unsigned char c = 0;
        while (::read(lettura, &c, 1) == 1) {
            std::fprintf(stderr,
                         "quadrivo: segnale %s ignorato: una prova in corso non si chiude "
                         "(solo SIGKILL termina il client)\n",
                         nome_segnale(c));
            std::fflush(stderr);
        }
    });
    struct sigaction azione = {};
    azione.sa_handler = al_segnale;
    sigemptyset(&azione.sa_mask);
    azione.sa_flags = SA_RESTART;
    for (int numero : {SIGTERM, SIGHUP, SIGINT})
        sigaction(numero, &azione, nullptr);
    // Standard error may be a pipe whose reader is gone (the terminal closed): writing the note
    // there must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
#else
    Q_UNUSED(genitore);
#endif
}
