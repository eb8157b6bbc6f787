#include "ui/notify/NotificationPopup.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "channel/CommandChannel.h"
#include "common/Error.h"
#include "platform/Desktop.h"
#include "ui/platform/JobRunner.h"
#include "ui/widgets/PictureControl.h"

namespace vorn::ui {

namespace {

// The notifications of each corner by slot, and the ones waiting for a place (UI thread only).
struct Waiting {
    std::string position;
    QString pictureUrl;
    QImage picture;
    QString link;
};
std::map<std::string, std::vector<QPointer<NotificationPopup>>>& stacks() {
    static std::map<std::string, std::vector<QPointer<NotificationPopup>>> s;
    return s;
}
std::deque<Waiting>& waiting() {
    static std::deque<Waiting> w;
    return w;
}

QRect screenArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) throw Error("Serviço de tela não suportado.");
    // The area windows may use: a notification never hides behind the task bar.
    return screen->availableGeometry();
}

// The first slot of the corner's stack that is free and on the screen, or -1.
int freeSlot(const std::string& position) {
    auto& stack = stacks()[position];
    const QRect area = screenArea();
    for (int slot = 0;; ++slot) {
        const auto place = actions::placeInStack(position, slot, area.width(), area.height(), NotificationPopup::kWidth,
                                                 NotificationPopup::kHeight, NotificationPopup::kGap);
        if (!place.known) return 0;  // not a corner: no stack
        if (!place.fits) return -1;
        if (static_cast<size_t>(slot) >= stack.size() || stack[static_cast<size_t>(slot)].isNull()) return slot;
    }
}

void showWaiting();

// Opens the notification in `slot` of its corner's stack and keeps the place until it closes.
void openInSlot(const Waiting& w, int slot) {
    NotificationPopup* popup = NotificationPopup::showInCorner(w.position, w.pictureUrl, w.picture, w.link, slot);
    auto& stack = stacks()[w.position];
    if (stack.size() <= static_cast<size_t>(slot)) stack.resize(static_cast<size_t>(slot) + 1);
    stack[static_cast<size_t>(slot)] = popup;
    QObject::connect(popup, &QObject::destroyed, [] { showWaiting(); });
}

// A place freed: the notifications that wait take the free places, oldest first.
void showWaiting() {
    while (!waiting().empty()) {
        const int slot = freeSlot(waiting().front().position);
        if (slot < 0) return;
        const Waiting next = waiting().front();
        waiting().pop_front();
        openInSlot(next, slot);
    }
}

}  // namespace

NotificationPopup::NotificationPopup(const QString& pictureUrl, const QImage& picture, const QString& link)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_pictureUrl(pictureUrl),
      m_link(link) {
    setObjectName(QStringLiteral("notificationPopup"));
    setWindowTitle(QStringLiteral("Form1"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kWidth, kHeight);
    m_picture = new PictureControl(PictureControl::Fit::Fitted, this);
    m_picture->setObjectName(QStringLiteral("notificationPicture"));
    m_picture->setGeometry(rect());
    m_picture->setCursor(Qt::PointingHandCursor);
    connect(m_picture, &PictureControl::clicked, this, &NotificationPopup::onClicked);
    if (!picture.isNull()) m_picture->setPicture(QPixmap::fromImage(picture));
    // The window closes once it has been fully in view for kVisibleMs after its slide.
    m_lifetime.setSingleShot(true);
    connect(&m_lifetime, &QTimer::timeout, this, &QWidget::close);
    m_lifetime.start(kSlideMs + kVisibleMs);
}

void NotificationPopup::enterEvent(QEnterEvent* event) {
    // The pointer on the notification keeps it open.
    m_lifetime.stop();
    QWidget::enterEvent(event);
}

void NotificationPopup::leaveEvent(QEvent* event) {
    m_lifetime.start(kVisibleMs);
    QWidget::leaveEvent(event);
}

void NotificationPopup::onClicked() {
    if (m_link.isEmpty()) return;
    // Only web pages open; the channel refused anything else already, this keeps it so.
    if (channel::isWebPageAddress(m_link.toStdString())) {
        platform::openUrl(m_link.toStdString());
        emit linkOpened(m_link);
    }
    close();
}

NotificationPopup* NotificationPopup::showInCorner(const std::string& position, const QString& pictureUrl,
                                                   const QImage& picture, const QString& link, int slot) {
    auto* popup = new NotificationPopup(pictureUrl, picture, link);
    popup->m_slot = slot;
    try {
        const QRect area = screenArea();
        const actions::CornerPlacement place =
            actions::placeInStack(position, slot, area.width(), area.height(), popup->width(), popup->height(), kGap);
        if (place.known) popup->move(area.left() + place.left, area.top() + place.top);
        auto* slide = new QPropertyAnimation(popup, "pos", popup);
        slide->setDuration(kSlideMs);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setStartValue(QPoint(area.left() + place.slideFrom, popup->y()));
        slide->setEndValue(QPoint(area.left() + place.slideTo, popup->y()));
        popup->show();
        popup->raise();
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        return popup;
    } catch (const std::exception& e) {
        delete popup;
        throw Error(std::string("Erro no Notify: ") + e.what());
    }
}

void NotificationPopup::present(const std::string& position, const QString& pictureUrl, const QImage& picture,
                                const QString& link) {
    Waiting notification{position, pictureUrl, picture, link};
    const bool othersWait =
        std::any_of(waiting().begin(), waiting().end(), [&](const Waiting& w) { return w.position == position; });
    const int slot = othersWait ? -1 : freeSlot(position);
    // The stack is full (or older ones wait already): this one waits its turn.
    if (slot < 0)
        waiting().push_back(std::move(notification));
    else
        openInSlot(notification, slot);
}

int NotificationPopup::waitingCount() { return static_cast<int>(waiting().size()); }

bool CornerNotifications::show(const std::string& position, const std::string& pictureUrl, const std::string& picture,
                               const std::string& link) {
    // Decoded here, on the channel's thread (a QImage needs no UI thread); only a picture that
    // decodes is shown, so a notification is never an empty window.
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(picture.data()), static_cast<int>(picture.size())))
        return false;
    runOnUiThread(QCoreApplication::instance(),
                  [position, url = QString::fromStdString(pictureUrl), image, l = QString::fromStdString(link)] {
                      NotificationPopup::present(position, url, image, l);
                  });
    return true;
}

}  // namespace vorn::ui
