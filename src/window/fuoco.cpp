#include "window/fuoco.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int spessore = 2;

} // namespace

SegnoFuoco::SegnoFuoco(QWidget* finestra) : QWidget(finestra)
{
    setObjectName(QStringLiteral("segno_fuoco"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this] { aggiorna(); });
}

void SegnoFuoco::aggiorna()
{
    QWidget* finestra = parentWidget();
    QWidget* f = finestra->focusWidget();
    if (!f || f == this || !f->isVisible() || !f->isEnabled() || f->parentWidget() != finestra) {
        segnato_ = nullptr;
        hide();
        return;
    }
    segnato_ = f;
    setGeometry(f->geometry().adjusted(-spessore - 1, -spessore - 1, spessore + 1, spessore + 1));
    raise();
    show();
    update();
}

void SegnoFuoco::paintEvent(QPaintEvent*)
{
    QPainter pittore(this);
    QPen penna(palette().color(QPalette::Active, QPalette::Highlight), spessore);
    penna.setJoinStyle(Qt::MiterJoin);
    pittore.setPen(penna);
    pittore.drawRect(
        QRectF(rect()).adjusted(spessore / 2.0, spessore / 2.0, -spessore / 2.0, -spessore / 2.0));
}
