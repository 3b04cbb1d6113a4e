#pragma once

#include <functional>
#include <initializer_list>

class QObject;

// Turns signals into events. A signal handler may touch nothing but a descriptor, so each
// signal's number goes through a socket pair and reaches `al_segnale` in the event loop of
// `genitore`'s thread. Both ends are non-blocking and closed across exec; the handler leaves
// errno as it found it. One set per process: a later call takes over the signals it names.
// False, with errno telling why, when the pair cannot be made.
// On Windows the console's events stand for them: SIGINT for Ctrl+C and Ctrl+Break, SIGTERM for
// closing the console, logging off and shutting down. These come on a thread of the system's and
// are posted to `genitore`'s; a close waits there while the process ends on its own (Windows
// allows it a few seconds), so what the event loop's end writes is written.
bool segnali_come_eventi(QObject* genitore, std::initializer_list<int> segnali,
                         std::function<void(int)> al_segnale);
