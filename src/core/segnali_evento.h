#pragma once

#include <functional>
#include <initializer_list>

class QObject;

// Turns signals into events. A signal handler may touch nothing but a descriptor, so each
// signal's number goes through a socket pair and reaches `al_segnale` in the event loop of
// `genitore`'s thread. Both ends are non-blocking and closed across exec; the handler leaves
// errno as it found it. One set per process: a later call takes over the signals it names.
// False, with errno telling why, when the pair cannot be made. Does nothing where there are no
// such signals.
bool segnali_come_eventi(QObject* genitore, std::initializer_list<int> segnali,
                         std::function<void(int)> al_segnale);
