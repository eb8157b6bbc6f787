#include "ui/notify/NotificationPopup.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

#include "channel/CommandChannel.h"
#include "common/Error.h"
#include "platform/Desktop.h"
#include "ui/platform/Background.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/Pictures.h"

namespace vorn::ui {

NotificationPopup::NotificationPopup(const QString& pictureUrl, const QString& link)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_pictureUrl(pictureUrl),
      m_link(link) {
    setObjectName(QStringLiteral("notificationPopup"));
    setWindowTitle(QStringLiteral("Form1"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kWidth, kHeight);
    m_picture = new PictureControl(PictureControl::Fit::Stretched, this);
    m_picture->setObjectName(QStringLiteral("notificationPicture"));
    m_picture->setGeometry(rect());
    m_picture->setCursor(Qt::PointingHandCursor);
    connect(m_picture, &PictureControl::clicked, this, &NotificationPopup::onClicked);
    // The lifetime counts from the window's creation.
    m_lifetime.setSingleShot(true);
    connect(&m_lifetime, &QTimer::timeout, this, &QWidget::close);
    m_lifetime.start(kLifetimeMs);
}

void NotificationPopup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loadStarted || m_pictureUrl.isEmpty()) return;
    m_loadStarted = true;
    // The picture arrives on a worker; the window and the launcher stay responsive meanwhile.
    const std::string address = m_pictureUrl.toStdString();
    showPictureFromUrl(this, address, [this](const QImage& image) { m_picture->setPicture(QPixmap::fromImage(image)); });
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

NotificationPopup* NotificationPopup::showInCorner(const std::string& position, const QString& pictureUrl, const QString& link) {
    auto* popup = new NotificationPopup(pictureUrl, link);
    try {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) throw Error("Serviço de tela não suportado.");
        const QSize size = screen->size();
        const channel::CornerPlacement place =
            channel::placeInCorner(position, size.width(), size.height(), popup->width(), popup->height());
        if (place.known) popup->move(place.Left, place.Top);
        auto* slide = new QPropertyAnimation(popup, "pos", popup);
        slide->setDuration(kSlideMs);
        slide->setStartValue(QPoint(place.SlideFrom, popup->y()));
        slide->setEndValue(QPoint(place.SlideTo, popup->y()));
        popup->show();
        popup->raise();
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        return popup;
    } catch (const std::exception& e) {
        delete popup;
        throw Error(std::string("Erro no Notify: ") + e.what());
    }
}

void CornerNotifications::showInCorner(const std::string& position, const std::string& pictureUrl, const std::string& link) {
    NotificationPopup::showInCorner(position, QString::fromStdString(pictureUrl), QString::fromStdString(link));
}

}  // namespace vorn::ui
