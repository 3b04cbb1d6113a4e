#pragma once

class QObject;

// TERM (a task manager's "End process"), HUP (the terminal closed) and INT (Ctrl+C) are close
// requests like any other: while the program runs they are refused, each with one line on
// standard error. Only KILL, which no program can refuse, ends a client from outside. The
// signals are turned into events through a socket pair, the one thing a handler may touch.
// Does nothing where there are no such signals.
void rifiuta_segnali(QObject* genitore);
