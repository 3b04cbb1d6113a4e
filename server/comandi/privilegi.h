#pragma once

#include <QString>
#include <QStringList>

// Started as root (to bind port 100), the server gives root up once its port is bound and its
// files are open, before it reads anything from the network. `utente` empty: the user who ran
// sudo (SUDO_UID/SUDO_GID), otherwise "nobody". The files in `da_cedere` that exist are given
// to that user, so that the server can go on writing them and the teacher can read them.
// Not root: nothing to do. `fatto` tells what happened, for the log.
bool lascia_root(const QString& utente, const QStringList& da_cedere, QString& fatto,
                 QString& errore);

// The package gives the binary the port capability as permitted only (setcap
// cap_net_bind_service=+p): a teacher without root can bind port 100. It is made effective just
// for binding, and every capability is given up once the ports are bound.
void usa_permesso_porta();
void lascia_capacita();
