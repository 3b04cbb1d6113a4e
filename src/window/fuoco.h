#pragma once

#include <QPointer>
#include <QWidget>

// A visible mark around the control that holds the keyboard focus, whatever the style draws by
// itself (some draw nothing on an option button without caption, or only while the window is
// active). It lets every click through and takes no focus.
class SegnoFuoco : public QWidget
{
  public:
    explicit SegnoFuoco(QWidget* finestra);
    // Follows the window's focus widget; hidden when it has none or it is hidden.
    void aggiorna();
    QWidget* segnato() const { return segnato_; }

  protected:
    void paintEvent(QPaintEvent* evento) override;

  private:
    QPointer<QWidget> segnato_;
};
