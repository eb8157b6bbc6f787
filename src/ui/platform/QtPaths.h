#pragma once
// Paths between Qt's text and the platform layer's paths, exact whatever letters they hold. A
// path's narrow std::string is the system's 8-bit code page on Windows, not UTF-8: a QString
// built from it (or a path built from toStdString()) names another file, or none, once a folder
// has accents or other scripts. Every such crossing in the windows goes through these two.
#include <QString>
#include <filesystem>

namespace vorn::ui {

QString qtPathText(const std::filesystem::path& path);
std::filesystem::path pathFromQt(const QString& text);

}  // namespace vorn::ui
