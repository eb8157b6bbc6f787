#pragma once
// Pictures and progress widths of the windows.
#include <QPixmap>
#include <QWidget>
#include <string>

namespace vorn::ui {

// Loads the picture at `address` into `bitmap` (format recognised from the data). Any failure
// (no network, bad address, not a picture) is swallowed: the bitmap keeps its picture.
void LoadFromURL(QPixmap& bitmap, const std::string& address);

// Sets the control's width to WidthRct × Value ÷ MaxValue (0 when MaxValue is 0; not limited).
void UpdateProgressBar(QWidget* ProgressBar, float Value, float MaxValue, float WidthRct);
// The same for a picture control.
void UpdateProgressBarImage(QWidget* ProgressBar, float Value, float MaxValue, float WidthRct);

}  // namespace vorn::ui
