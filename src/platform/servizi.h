#pragma once

#include "core/casuale.h"
#include "core/testo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QWidget;

// The services the window needs from the desktop, one small interface each, so that tests can
// answer dialogs, set the clocks, see started programs and see a termination.

// Modal dialogs titled by the caller. Events (timer ticks, sockets) keep being delivered while
// one is open. Texts are byte texts; the implementation converts at the screen.
class Dialoghi
{
public:
    // Monospazio keeps the columns of a message made of fixed-width fields; Segreto hides what is
    // typed into an input dialog (passwords typed where the student can see the screen).
    enum class Stile { Normale, Monospazio, Segreto };
    virtual ~Dialoghi() = default;
    virtual void messaggio(const Testo& titolo, const Testo& testo, Stile stile = Stile::Normale) = 0;
    // The typed text exactly as typed; the empty text when cancelled.
    virtual Testo chiedi(const Testo& titolo, const Testo& prompt, Stile stile = Stile::Normale) = 0;
};

class Orologio
{
public:
    virtual ~Orologio() = default;
    // Local wall-clock date and time, whole seconds.
    virtual QDateTime adesso() = 0;
    // Milliseconds on a clock that only moves forward.
    virtual qint64 monotono_ms() = 0;
};


// What opens a file or link with the application associated with it, given as the program to
// Processi::avvia with the file or link as the one argument. On Windows the shell opens it
// itself (ShellExecuteW, as a double click would); the name is none a program could have. On
// Linux it is the desktop's opener.
#ifdef Q_OS_WIN
inline const QString programma_apertura = QStringLiteral("shell:open");
#else
inline const QString programma_apertura = QStringLiteral("xdg-open");
#endif

// The deployment's clean-up script, in the working directory.
#ifdef Q_OS_WIN
inline const QString script_pulizia = QStringLiteral("delmedia.bat");
#else
inline const QString script_pulizia = QStringLiteral("delmedia.sh");
#endif

// Starts a program without a shell and without waiting; false when it could not be started.
// On Windows a batch file (.bat, .cmd) runs in the command interpreter, which is how Windows runs
// one, without a console window.
class Processi
{
public:
    virtual ~Processi() = default;
    virtual bool avvia(const QString& programma, const QStringList& argomenti) = 0;
};

// Ends the program at once. A test double records the call and returns; callers return at once
// after calling it.
class Terminazione
{
public:
    virtual ~Terminazione() = default;
    virtual void termina() = 0;
};

struct Servizi
{
    Dialoghi& dialoghi;
    Orologio& orologio;
    Casuale& casuale;
    Processi& processi;
    Terminazione& terminazione;
};
