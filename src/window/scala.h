#pragma once

#include <QByteArray>

// The `scala` setting enlarges the whole window, its fonts and dialogs uniformly on top of the
// platform's own scaling, through Qt's scale factor. It must be applied before the application
// object exists.
void applica_scala(double scala);

// The value of QT_SCALE_FACTOR for `scala` when the environment already holds `esistente`
// (empty when unset): the two multiply. A malformed existing value counts as 1.
QByteArray fattore_scala(double scala, const QByteArray& esistente);
