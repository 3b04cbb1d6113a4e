// How long the client takes from its start to its window on screen, beside a bare Qt window of
// the same size started the same way, in the same run (no assertions; run under Xvfb):
//   Xvfb :93 -screen 0 1280x1024x24 & DISPLAY=:93 build/bench/avvio/bench_avvio [runs [a b]]
// With `a` and `b` it compares those two programs instead (to weigh one change at a time).
// Each run starts a fresh process in an empty working folder (so the client finds no journal and
// no settings) and stops the clock when the X server maps its first window of full size. The
// two programs take turns, so that a busy machine weighs on both alike.

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

double adesso_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Milliseconds from the spawn to the first map of a window at least `larghezza` wide; negative
// when none came within 10 s.
double misura(xcb_connection_t* x, const char* programma, const char* cartella, int larghezza)
{
    // Events left from the run before are not this run's.
    while (xcb_generic_event_t* e = xcb_poll_for_event(x))
        std::free(e);
    if (chdir(cartella) != 0) return -1;
    const double inizio = adesso_ms();
    pid_t pid = 0;
    char* argomenti[] = {const_cast<char*>(programma), nullptr};
    if (posix_spawn(&pid, programma, nullptr, nullptr, argomenti, environ) != 0) return -1;
    double tempo = -1;
    while (adesso_ms() - inizio < 10000 && tempo < 0) {
        xcb_generic_event_t* e = xcb_poll_for_event(x);
        if (!e) {
            if (xcb_connection_has_error(x)) break;
            usleep(200);
            continue;
        }
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            xcb_get_geometry_reply_t* g =
                xcb_get_geometry_reply(x, xcb_get_geometry(x, m->window), nullptr);
            if (g && g->width >= larghezza) tempo = adesso_ms() - inizio;
            std::free(g);
        }
        std::free(e);
    }
    kill(pid, SIGKILL);
    int stato = 0;
    waitpid(pid, &stato, 0);
    return tempo;
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    const int giri = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const char* programma_client = argc > 3 ? argv[2] : PROGRAMMA_CLIENT;
    const char* programma_nudo = argc > 3 ? argv[3] : PROGRAMMA_NUDO;
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "bench_avvio: no X server (set DISPLAY, e.g. under Xvfb)\n");
        return 1;
    }
    xcb_screen_t* schermo = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t maschera = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, schermo->root, XCB_CW_EVENT_MASK, &maschera);
    xcb_flush(x);

    char modello[] = "/tmp/bench_avvio.XXXXXX";
    const char* cartella = mkdtemp(modello);
    if (!cartella) return 1;
    // The client's window is 832 x 742 at 96 dpi; the bare one is the same size.
    const int larghezza = 700;
    std::vector<double> client;
    std::vector<double> nuda;
    // One start each first, so that both find the libraries in the page cache.
    misura(x, programma_client, cartella, larghezza);
    misura(x, programma_nudo, cartella, larghezza);
    for (int k = 0; k < giri; ++k) {
        const double c = misura(x, programma_client, cartella, larghezza);
        const double n = misura(x, programma_nudo, cartella, larghezza);
        if (c > 0) client.push_back(c);
        if (n > 0) nuda.push_back(n);
    }
    rmdir(cartella);
    const double mc = mediana(client);
    const double mn = mediana(nuda);
    std::printf("window mapped, median of %d starts (goal: client within 1.15x of the bare one)\n",
                giri);
    std::printf("  client      %7.1f ms  (%zu mapped)\n", mc, client.size());
    std::printf("  bare window %7.1f ms  (%zu mapped)\n", mn, nuda.size());
    std::printf("  ratio       %7.2fx\n", mn > 0 ? mc / mn : 0.0);
    xcb_disconnect(x);
    return 0;
}
