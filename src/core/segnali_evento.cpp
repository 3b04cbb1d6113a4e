/*
 * Carries signals, or console events on Windows, into the event loop, where the callback can run
 * ordinary code. On Unix the handler writes the signal's number as one byte to a socket, and a
 * notifier on the other end reads it back. On Windows the console handler checks which events were
 * asked for and posts a queued call.
 */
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

// File scope because a signal handler receives nothing but the number.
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
#elif defined(Q_OS_WIN)
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <csignal>
#include <windows.h>

namespace {

QObject* destinatario = nullptr;
std::function<void(int)>* alla_console = nullptr;
// Atomic because the system's console thread reads these flags while another thread sets them.
std::atomic<bool> interruzione{false};
std::atomic<bool> chiusura{false};

BOOL WINAPI evento_console(DWORD tipo)
{
    const bool e_interruzione = tipo == CTRL_C_EVENT || tipo == CTRL_BREAK_EVENT;
    // FALSE passes an event nobody asked for to the next handler, in the end the system's default
    // one.
    if (e_interruzione ? !interruzione : !chiusura) return FALSE;
    const int numero = e_interruzione ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(
        destinatario, [numero] { (*alla_console)(numero); }, Qt::QueuedConnection);
    if (e_interruzione) return TRUE;
    // Returning would end the process at once: wait for the event loop to finish and return
    // from main, which ends this thread too. Windows cuts it short after a few seconds anyway.
    for (int i = 0; i < 100; ++i)
        ::Sleep(100);
    return TRUE;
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
    // Set before any handler is installed, so that the first signal already finds its descriptor.
    descrittore_scrittura = coppia[0];
    const int lettura = coppia[1];
    auto* notifica = new QSocketNotifier(qintptr(lettura), QSocketNotifier::Read, genitore);
    QObject::connect(notifica, &QSocketNotifier::activated, genitore,
                     [lettura, al_segnale = std::move(al_segnale)] {
                         unsigned char c = 0;
                         // One activation may stand for several signals; the non-blocking read
                         // fails once the socket is empty, which ends the loop.
                         while (::read(lettura, &c, 1) == 1)
                             al_segnale(c);
                     });
    struct sigaction azione = {};
    azione.sa_handler = scrivi_segnale;
    sigemptyset(&azione.sa_mask);
    // Lets interrupted system calls that support it resume instead of failing with EINTR.
    azione.sa_flags = SA_RESTART;
    for (const int numero : segnali)
        sigaction(numero, &azione, nullptr);
#elif defined(Q_OS_WIN)
    delete alla_console;
    alla_console = new std::function<void(int)>(std::move(al_segnale));
    destinatario = genitore;
    for (const int numero : segnali) {
        if (numero == SIGINT) interruzione = true;
        if (numero == SIGTERM) chiusura = true;
    }
    if (!::SetConsoleCtrlHandler(evento_console, TRUE)) return false;
#else
    Q_UNUSED(genitore);
    Q_UNUSED(segnali);
    Q_UNUSED(al_segnale);
#endif
    return true;
}
