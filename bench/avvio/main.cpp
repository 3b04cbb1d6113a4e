// How long the client takes from its start to its window on screen, and to the first complete
// paint of it, beside a bare Qt window of the same size started the same way, in the same run (no
// assertions; run under Xvfb):
//   Xvfb :93 -screen 0 1280x1024x24 & DISPLAY=:93 build/bench/avvio/bench_avvio [runs [a b]]
// With `a` and `b` it compares those two programs instead (to weigh one change at a time).
// Each run starts a fresh process in an empty working folder (so the client finds no journal and
// no settings) and takes two times: when the X server maps its first window of full size, and
// when what the program drew into that window first covers all of it (the X server's damage
// reports, which see every program alike). The client maps its frame before its controls are
// made, so the map alone no longer says when the student sees the window. The two programs take
// turns, so that a busy machine weighs on both alike.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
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

struct Tempi
{
    double mappata = -1; // ms from the spawn to the map; negative when none came
    double dipinta = -1; // ms to the first paint that covers the whole window
};

// The damage extension's first event code; 0 when the X server has none.
uint8_t evento_danno = 0;

// One start of `programma`: the first map of a window at least `larghezza` wide, and the moment
// its damaged area first covers it. Every window the program creates is watched from its
// creation, so no paint is missed between the map and the watch. Gives up after 10 s.
Tempi misura(xcb_connection_t* x, const char* programma, const char* cartella, int larghezza)
{
    // Events left from the run before are not this run's.
    while (xcb_generic_event_t* e = xcb_poll_for_event(x))
        std::free(e);
    Tempi t;
    if (chdir(cartella) != 0) return t;
    struct Osservata
    {
        xcb_damage_damage_t danno = 0;
        int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1; // damaged so far
    };
    std::map<xcb_window_t, Osservata> osservate;
    const auto osserva = [&](xcb_window_t w) {
        if (!evento_danno || osservate.count(w)) return;
        Osservata o;
        o.danno = xcb_generate_id(x);
        xcb_damage_create(x, o.danno, w, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(x);
        osservate[w] = o;
    };
    const double inizio = adesso_ms();
    pid_t pid = 0;
    char* argomenti[] = {const_cast<char*>(programma), nullptr};
    if (posix_spawn(&pid, programma, nullptr, nullptr, argomenti, environ) != 0) return t;
    const bool con_danno = evento_danno != 0;
    while (adesso_ms() - inizio < 10000 && (t.mappata < 0 || (con_danno && t.dipinta < 0))) {
        xcb_generic_event_t* e = xcb_poll_for_event(x);
        if (!e) {
            if (xcb_connection_has_error(x)) break;
            usleep(200);
            continue;
        }
        const uint8_t tipo = e->response_type & 0x7f;
        if (tipo == XCB_CREATE_NOTIFY) {
            osserva(reinterpret_cast<xcb_create_notify_event_t*>(e)->window);
        } else if (tipo == XCB_MAP_NOTIFY) {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            osserva(m->window);
            xcb_get_geometry_reply_t* g =
                xcb_get_geometry_reply(x, xcb_get_geometry(x, m->window), nullptr);
            if (g && g->width >= larghezza && t.mappata < 0) t.mappata = adesso_ms() - inizio;
            std::free(g);
        } else if (con_danno && tipo == evento_danno + XCB_DAMAGE_NOTIFY) {
            const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            auto o = osservate.find(d->drawable);
            if (o != osservate.end() && d->geometry.width >= larghezza) {
                Osservata& v = o->second;
                v.x1 = std::min<int>(v.x1, d->area.x);
                v.y1 = std::min<int>(v.y1, d->area.y);
                v.x2 = std::max<int>(v.x2, d->area.x + d->area.width);
                v.y2 = std::max<int>(v.y2, d->area.y + d->area.height);
                if (t.dipinta < 0 && v.x1 <= 0 && v.y1 <= 0 && v.x2 >= d->geometry.width &&
                    v.y2 >= d->geometry.height)
                    t.dipinta = adesso_ms() - inizio;
            }
        }
        std::free(e);
    }
    kill(pid, SIGKILL);
    int stato = 0;
    waitpid(pid, &stato, 0);
    // The windows are gone with the program, and their damage objects with them.
    return t;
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
    // Damage must be asked for by version before it is used.
    if (const xcb_query_extension_reply_t* danno = xcb_get_extension_data(x, &xcb_damage_id);
        danno && danno->present) {
        std::free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
        evento_danno = danno->first_event;
    } else {
        std::fprintf(stderr, "bench_avvio: the X server has no damage extension: no paint times\n");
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
    std::vector<double> client, nuda, client_dipinta, nuda_dipinta;
    // One start each first, so that both find the libraries in the page cache.
    misura(x, programma_client, cartella, larghezza);
    misura(x, programma_nudo, cartella, larghezza);
    for (int k = 0; k < giri; ++k) {
        const Tempi c = misura(x, programma_client, cartella, larghezza);
        const Tempi n = misura(x, programma_nudo, cartella, larghezza);
        if (c.mappata > 0) client.push_back(c.mappata);
        if (n.mappata > 0) nuda.push_back(n.mappata);
        if (c.dipinta > 0) client_dipinta.push_back(c.dipinta);
        if (n.dipinta > 0) nuda_dipinta.push_back(n.dipinta);
    }
    rmdir(cartella);
    const auto riporta = [&](const char* cosa, const std::vector<double>& a,
                             const std::vector<double>& b) {
        const double ma = mediana(a);
        const double mb = mediana(b);
        std::printf("window %s, median of %d starts (goal: client within 1.15x of the bare one)\n",
                    cosa, giri);
        std::printf("  client      %7.1f ms  (%zu %s)\n", ma, a.size(), cosa);
        std::printf("  bare window %7.1f ms  (%zu %s)\n", mb, b.size(), cosa);
        std::printf("  ratio       %7.2fx\n", mb > 0 ? ma / mb : 0.0);
    };
    riporta("mapped", client, nuda);
    if (evento_danno) riporta("painted", client_dipinta, nuda_dipinta);
    xcb_disconnect(x);
    return 0;
}
