#include "core/cp1252.h"

QString da_cp1252(const Testo& t) { return QString::fromLatin1(t); }
Testo a_cp1252(const QString& t, bool*) { return t.toLatin1(); }
