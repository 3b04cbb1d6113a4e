#include "window/pulsante.h"

#include <QStyleOptionButton>
#include <QStylePainter>

void PulsanteACapo::paintEvent(QPaintEvent*)
{
    QStylePainter pittore(this);
    QStyleOptionButton opzione;
    initStyleOption(&opzione);
    const QString didascalia = opzione.text;
    opzione.text.clear();
    pittore.drawControl(QStyle::CE_PushButton, opzione);

    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &opzione, this);
    pittore.setFont(font());
    style()->drawItemText(&pittore, area, Qt::AlignCenter | Qt::TextWordWrap, opzione.palette,
                          isEnabled(), didascalia, QPalette::ButtonText);
}
