#pragma once
// Colours are kept as 0x00BBGGRR values; Qt wants them the other way round.

#include <QColor>
#include <QFont>
#include <cstdint>

#include "displays/WindowSettings.h"

namespace hl {

QColor ToQColor(uint32_t bbggrr);
uint32_t FromQColor(const QColor& color);

// The font of a window's settings (face, size in points, style bits) and back.
QFont ToQFont(const WindowSettings& settings);
void FromQFont(const QFont& font, WindowSettings& settings);

}  // namespace hl
