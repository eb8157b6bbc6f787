#pragma once
// The launcher's look for what Qt draws itself: question and notice boxes, the drop-down lists of
// the settings, tooltips. Dark panels with white text, and the skin's status colour as the accent
// (buttons, the selected item), so they match the operator's skin and stay readable.
#include <QColor>
#include <QString>

namespace vorn::ui {

// The default accent, until a skin names its own.
inline const QColor kDefaultAccent(0xF5, 0x85, 0x0D);

// The style sheet for an accent colour (an invisible or missing colour gives the default).
QString launcherStyleSheet(const QColor& accent);

// Applies it to the whole application.
void applyLauncherStyle(const QColor& accent = kDefaultAccent);

// The font family every text of the launcher is drawn in, shipped in "vorn/fonts/" (DejaVu Sans),
// so the look is the same on every system whatever fonts it has (Wine has few). Makes it the
// application's font at the size the system gives; the family's name, empty when its files are
// missing or cannot be read (the system's font then stays).
QString useLauncherFonts();

}  // namespace vorn::ui
