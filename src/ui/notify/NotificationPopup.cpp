#include "ui/notify/NotificationPopup.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

#include "channel/CommandChannel.h"
#include "common/Error.h"
#include "platform/Desktop.h"
#include "platform/UiDispatcher.h"
#include "ui/platform/JobRunner.h"
#include "ui/widgets/PictureControl.h"

namespace vorn::ui {

NotificationPopup::NotificationPopup(const QString& pictureUrl, const QImage& picture, const QString& link)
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
    if (!picture.isNull()) m_picture->setPicture(QPixmap::fromImage(picture));
    // The lifetime counts from the window's creation.
    m_lifetime.setSingleShot(true);
    connect(&m_lifetime, &QTimer::timeout, this, &QWidget::close);
    m_lifetime.start(kLifetimeMs);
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
                                                   const QImage& picture, const QString& link) {
    auto* popup = new NotificationPopup(pictureUrl, picture, link);
    try {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) throw Error("Serviço de tela não suportado.");
        const QSize size = screen->size();
        const channel::CornerPlacement place =
            channel::placeInCorner(position, size.width(), size.height(), popup->width(), popup->height());
        if (place.known) popup->move(place.left, place.top);
        auto* slide = new QPropertyAnimation(popup, "pos", popup);
        slide->setDuration(kSlideMs);
        slide->setStartValue(QPoint(place.slideFrom, popup->y()));
        slide->setEndValue(QPoint(place.slideTo, popup->y()));
        popup->show();
        popup->raise();
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        return popup;
    } catch (const std::exception& e) {
        delete popup;
        throw Error(std::string("Erro no Notify: ") + e.what());
    }
}

bool CornerNotifications::show(const std::string& position, const std::string& pictureUrl, const std::string& picture,
                               const std::string& link) {
    // Decoded here, on the channel's thread (a QImage needs no UI thread); only a picture that
    // decodes is shown, so a notification is never an empty window.
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(picture.data()), static_cast<int>(picture.size())))
        return false;
    platform::uiDispatcher().queue(
        [position, url = QString::fromStdString(pictureUrl), image, l = QString::fromStdString(link)] {
            NotificationPopup::showInCorner(position, url, image, l);
        });
    return true;
}

}  // namespace vorn::ui
