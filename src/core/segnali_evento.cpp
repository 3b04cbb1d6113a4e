#include "core/segnali_evento.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int descrittore_scrittura = -1;

extern "C" void scrivi_segnale(int numero)
{
    const int salvato = errno;
    const unsigned char c = static_cast<unsigned char>(numero);
    // A full pipe loses the note, never the signal's handling.
    [[maybe_unused]] const ssize_t n = ::write(descrittore_scrittura, &c, 1);
    errno = salvato;
}

} // namespace
#endif

bool segnali_come_eventi(QObject* genitore, std::initializer_list<int> segnali,
                         std::function<void(int)> al_segnale)
{
#ifdef Q_OS_UNIX
    int coppia[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, coppia) != 0)
        return false;
    descrittore_scrittura = coppia[0];
    const int lettura = coppia[1];
    auto* notifica = new QSocketNotifier(qintptr(lettura), QSocketNotifier::Read, genitore);
    QObject::connect(notifica, &QSocketNotifier::activated, genitore,
                     [lettura, al_segnale = std::move(al_segnale)] {
                         unsigned char c = 0;
                         while (::read(lettura, &c, 1) == 1)
                             al_segnale(c);
                     });
    struct sigaction azione = {};
    azione.sa_handler = scrivi_segnale;
    sigemptyset(&azione.sa_mask);
    azione.sa_flags = SA_RESTART;
    for (const int numero : segnali)
        sigaction(numero, &azione, nullptr);
#else
    Q_UNUSED(genitore);
    Q_UNUSED(segnali);
    Q_UNUSED(al_segnale);
#endif
    return true;
}
