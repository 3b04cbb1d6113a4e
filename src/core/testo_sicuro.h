#pragma once

#include <QString>

// Text that came from the network, made safe to show on a terminal, in a log, a CSV cell or a
// page: control and format characters (ESC, backspace, DEL, C1 controls, bidirectional overrides)
// are written as visible escapes such as `\x1b` or `\u202e`, and a backslash as `\\`, so what is
// shown cannot move the cursor, erase a line or reorder what is around it. The stored text is
// never changed; only what is shown.
QString testo_visibile(const QString& testo);
