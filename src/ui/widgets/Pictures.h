#pragma once
// Pictures and progress widths of the windows.
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>

#include "common/JobContext.h"

namespace vorn::ui {

// Loads the picture at `address` into `bitmap` (format recognised from the data). Any failure
// (no network, bad address, not a picture) is swallowed: the bitmap keeps its picture.
void loadPictureFromUrl(QPixmap& bitmap, const std::string& address);
// The picture at `address`, null on any failure (also when `job` ends the request). Safe on any
// thread (it makes no pixmap).
QImage fetchPicture(const std::string& address, const JobContext& job = {});
// Fetches the picture at `address` on a worker and hands it, when it is one, to `show` on the UI
// thread, unless `context` is gone by then; `done` follows in any case.
void showPictureFromUrl(QObject* context, const std::string& address, std::function<void(const QImage&)> show,
                        std::function<void()> done = {});

// Sets the control's width to fullWidth × Value ÷ maxValue (0 when maxValue is 0; not limited).
void setProgressWidth(QWidget* bar, float value, float maxValue, float fullWidth);
// The same for a picture control.
void setProgressPictureWidth(QWidget* bar, float value, float maxValue, float fullWidth);

}  // namespace vorn::ui
