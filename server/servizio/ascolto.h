#pragma once

#include <QtGlobal>

// The socket side of the server, one small class per platform with the same functions: plain
// descriptors in one epoll set on Linux, a Qt socket a connection elsewhere (Windows).
#ifdef Q_OS_LINUX
#include "server/servizio/ascolto_epoll.h"
using Ascolto = AscoltoEpoll;
#else
#include "server/servizio/ascolto_qt.h"
using Ascolto = AscoltoQt;
#endif
