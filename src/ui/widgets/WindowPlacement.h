#pragma once
// Where the launcher's other windows go: owned by the main window, so the system keeps them in
// front of it (a window without an owner can end up behind it, and an application-modal one there
// leaves every click ignored), and centred on it inside the available area of its screen, never
// partly off it.
#include <QWidget>

namespace vorn::ui {

// Makes `window` a top-level window owned by `owner`, keeping its own window flags.
void makeOwned(QWidget* window, QWidget* owner);

// Moves `window` (its size as it will show) to the centre of `owner` (the primary screen without
// one), then into the available area of the owner's screen.
void placeOver(QWidget* window, const QWidget* owner);

}  // namespace vorn::ui
