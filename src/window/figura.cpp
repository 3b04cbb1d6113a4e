#include "window/quizz.h"
#include "window/risposte.h"

#include <QLabel>
#include <QPixmap>

#include <cmath>

// The picture box starts at its design place; what lies below it inside the window is its room.
// A picture that fits is shown at its own size, one picture pixel on one screen pixel (also when
// the screen or the scala setting enlarges the window); a larger one is scaled down smoothly,
// keeping its proportions, until it fits the room. A picture is never enlarged nor cropped.
QSize quizz::spazio_figura() const
{
    const qreal rapporto = devicePixelRatioF();
    const QSize logico(width() - figura_->x(), height() - figura_->y());
    return QSize(int(std::floor(logico.width() * rapporto)),
                 int(std::floor(logico.height() * rapporto)));
}

void quizz::mostra_figura(const QImage& immagine, const QString& nome)
{
    const QSize spazio = spazio_figura();
    QImage adattata = immagine;
    if (immagine.width() > spazio.width() || immagine.height() > spazio.height()) {
        // A very thin picture keeps at least one pixel across.
        const QSize voluta =
            immagine.size().scaled(spazio, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        adattata = immagine.scaled(voluta, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap figura = QPixmap::fromImage(adattata);
    const qreal rapporto = devicePixelRatioF();
    figura.setDevicePixelRatio(rapporto);
    figura_->setScaledContents(false);
    figura_->setPixmap(figura);
    figura_->resize(int(std::ceil(adattata.width() / rapporto)),
                    int(std::ceil(adattata.height() / rapporto)));
    figura_->raise();
    // A screen reader names the picture by its file.
    figura_->setAccessibleDescription(nome);
}
