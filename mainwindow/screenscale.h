// How much larger than at 96 pixels per inch the window's fixed sizes are to be drawn: the
// resolution fonts are drawn at (the screen's, or QT_FONT_DPI's), over 96; never below 1.
#pragma once

#include <QFont>
#include <QFontInfo>
#include <algorithm>

namespace osmerin {

inline double ScreenScale() {
  // A font of 72 points is as many pixels high as the resolution has pixels per inch.
  QFont inch;
  inch.setPointSize(72);
  return std::max(1.0, QFontInfo(inch).pixelSize() / 96.0);
}

}  // namespace osmerin
