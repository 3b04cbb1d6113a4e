/*
 * Multiplies the window scale into the QT_SCALE_FACTOR already in the environment and writes it
 * back, so a second call multiplies again.
 */
#include "window/scala.h"

#include <QtGlobal>

QByteArray fattore_scala(double scala, const QByteArray& esistente)
{
    bool ok = false;
    double base = esistente.toDouble(&ok);
    if (!ok || !(base > 0)) base = 1.0;
    return QByteArray::number(base * scala, 'g', 6);
}

void applica_scala(double scala)
{
    if (scala == 1.0) return;
    qputenv("QT_SCALE_FACTOR", fattore_scala(scala, qgetenv("QT_SCALE_FACTOR")));
}
