/*
 * Derives a style sheet from one accent colour and sets it, and the bundled font, on the whole
 * application. Fonts need the application object to exist; applying the style without one does
 * nothing.
 */
#include "ui/widgets/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <filesystem>

#include "platform/Paths.h"
#include "ui/platform/QtPaths.h"

namespace vorn::ui {

QString launcherStyleSheet(const QColor& accent) {
    // Rebuilding from rgb() drops partial transparency, so the accent is opaque wherever it is
    // used.
    const QColor a = accent.isValid() && accent.alpha() > 0 ? QColor(accent.rgb()) : kDefaultAccent;
    // White on the accent only where the accent is dark enough; a light accent gets dark text.
    const QString onAccent = a.lightnessF() > 0.6 ? QStringLiteral("#101522") : QStringLiteral("#FFFFFF");
    return QStringLiteral(
               "QMessageBox { background: #101522; }"
               "QMessageBox QLabel { color: #FFFFFF; font-size: 10pt; }"
               "QMessageBox QPushButton { background: %1; color: %2; border: none; border-radius: 4px;"
               " padding: 6px 18px; min-width: 70px; font-weight: bold; }"
               "QMessageBox QPushButton:hover { background: %3; }"
               "QComboBox QAbstractItemView { background: #101522; color: #FFFFFF; border: 1px solid %1;"
               " selection-background-color: %1; selection-color: %2; outline: 0; }"
               "QToolTip { background: #101522; color: #FFFFFF; border: 1px solid %1; padding: 3px; }")
        .arg(a.name(), onAccent, a.lighter(120).name());
}

QString useLauncherFonts() {
    QString family;
    std::error_code ec;
    // With the error code, a missing folder gives an empty loop instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(platform::dataFolder() / "fonts", ec)) {
        if (platform::nameExtension(platform::pathText(e.path().filename())) != ".ttf") continue;
        // Every .ttf file is registered, so further faces become available too, but the first
        // family found is the one used. A negative id means the font could not be loaded.
        const int id = QFontDatabase::addApplicationFont(qtPathText(e.path()));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty()) family = families.front();
    }
    if (family.isEmpty()) return {};
    // Starts from the current font, so only the family changes and the system's size stays.
    QFont font = QApplication::font();
    font.setFamily(family);
    QApplication::setFont(font);
    return family;
}

void applyLauncherStyle(const QColor& accent) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(launcherStyleSheet(accent));
}

}  // namespace vorn::ui
