#include "window/pulsante.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

constexpr int allineamento = Qt::AlignCenter | Qt::TextWordWrap;

} // namespace

QRect PulsanteACapo::area_didascalia() const
{
    QStyleOptionButton opzione;
    initStyleOption(&opzione);
    // A little air between the caption and the bevel.
    return style()
        ->subElementRect(QStyle::SE_PushButtonContents, &opzione, this)
        .adjusted(2, 0, -2, 0);
}

bool PulsanteACapo::didascalia_entra(const QString& didascalia, const QFont& carattere) const
{
    const QRect area = area_didascalia();
    const QRect occupato = QFontMetrics(carattere).boundingRect(area, allineamento, didascalia);
    return occupato.width() <= area.width() && occupato.height() <= area.height();
}

void PulsanteACapo::paintEvent(QPaintEvent*)
{
    QStylePainter pittore(this);
    QStyleOptionButton opzione;
    initStyleOption(&opzione);
    const QString didascalia = opzione.text;
    opzione.text.clear();
    pittore.drawControl(QStyle::CE_PushButton, opzione);

    pittore.setFont(font());
    style()->drawItemText(&pittore, area_didascalia(), allineamento, opzione.palette, isEnabled(),
                          didascalia, QPalette::ButtonText);
}
