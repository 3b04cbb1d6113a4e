#pragma once

#include <QFont>
#include <optional>

// The face the window's captions use where the platform's own dialog face would not fit the
// fixed layout; nothing where the platform's face is kept.
std::optional<QFont> carattere_finestra();
