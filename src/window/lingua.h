#pragma once

class QCoreApplication;

// Installs Qt's own Italian texts (standard buttons read "Annulla", "OK"...), whatever the
// language of the system: every other text of the program is Italian. False when Qt's
// translations are not installed; the program then goes on with Qt's English texts.
bool carica_traduzioni_qt(QCoreApplication& applicazione);
