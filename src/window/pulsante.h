#pragma once

#include <QPushButton>

// A command button whose caption wraps inside the button, as the window's narrow buttons need
// ("Carico questionario dal SERVER" on a 97-pixel button). text() is the caption as set.
class PulsanteACapo : public QPushButton
{
  public:
    using QPushButton::QPushButton;

    // True when `didascalia`, wrapped as the button draws it, fits the button in `carattere`.
    bool didascalia_entra(const QString& didascalia, const QFont& carattere) const;

  protected:
    void paintEvent(QPaintEvent* evento) override;

  private:
    // Where the caption goes: the button's contents, inside its bevel.
    QRect area_didascalia() const;
};
