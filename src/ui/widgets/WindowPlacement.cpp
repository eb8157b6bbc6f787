#include "ui/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace vorn::ui {

void makeOwned(QWidget* window, QWidget* owner) {
    if (!window || !owner || window->parentWidget() == owner) return;
    const Qt::WindowFlags flags = window->windowFlags() | Qt::Window;
    const bool visible = window->isVisible();
    window->setParent(owner, flags);  // hides a shown window
    if (visible) window->show();
}

void placeOver(QWidget* window, const QWidget* owner) {
    if (!window) return;
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect around = owner ? owner->frameGeometry() : available;
    QRect place(QPoint(0, 0), window->size());
    place.moveCenter(around.center());
    if (available.isValid()) {
        // Inside the available area; a window larger than it keeps its top left corner on it.
        place.moveLeft(std::max(available.left(), std::min(place.left(), available.right() - place.width() + 1)));
        place.moveTop(std::max(available.top(), std::min(place.top(), available.bottom() - place.height() + 1)));
    }
    window->move(place.topLeft());
}

}  // namespace vorn::ui
