#pragma once

#include <QPushButton>

// A command button whose caption wraps inside the button, as the window's narrow buttons need
// ("Carico questionario dal SERVER" on a 97-pixel button). text() is the caption as set.
class PulsanteACapo : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* evento) override;
};
