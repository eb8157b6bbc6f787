#include "ui/platform/QtPaths.h"

#include "platform/Paths.h"

namespace vorn::ui {

QString qtPathText(const std::filesystem::path& path) { return QString::fromStdString(platform::pathText(path)); }

std::filesystem::path pathFromQt(const QString& text) { return platform::pathFromText(text.toStdString()); }

}  // namespace vorn::ui
