#pragma once
// Pictures and progress widths of the windows.
#include <QPixmap>
#include <QWidget>
#include <string>

namespace vorn::ui {

// Loads the picture at `address` into `bitmap` (format recognised from the data). Any failure
// (no network, bad address, not a picture) is swallowed: the bitmap keeps its picture.
void loadPictureFromUrl(QPixmap& bitmap, const std::string& address);

// Sets the control's width to fullWidth × Value ÷ maxValue (0 when maxValue is 0; not limited).
void setProgressWidth(QWidget* bar, float value, float maxValue, float fullWidth);
// The same for a picture control.
void setProgressPictureWidth(QWidget* bar, float value, float maxValue, float fullWidth);

}  // namespace vorn::ui
