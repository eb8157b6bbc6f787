#pragma once
// The corner notifications the patch server pushes over the command channel: a borderless,
// always-on-top window of 363 × 176 showing the picture the channel fetched, sliding in from the
// screen's edge for 2.5 s, closing itself 3 s after it was created, and opening its link
// (web addresses only) when clicked. Several may be on screen at once.
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "channel/CornerPlacement.h"

class QPropertyAnimation;

namespace vorn::ui {

class PictureControl;

class NotificationPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 363;
    static constexpr int kHeight = 176;
    static constexpr int kSlideMs = 2500;
    static constexpr int kLifetimeMs = 3000;

    NotificationPopup(const QString& pictureUrl, const QImage& picture, const QString& link);
    const QString& pictureUrl() const { return m_pictureUrl; }
    const QString& link() const { return m_link; }
    PictureControl* picture() const { return m_picture; }

    // Places, animates and shows a new notification on the primary screen; the window deletes
    // itself once closed. Raises Error("Erro no Notify: ...") when it cannot be shown.
    static NotificationPopup* showInCorner(const std::string& position, const QString& pictureUrl,
                                           const QImage& picture, const QString& link);

signals:
    // The link the popup opened on a click (for observers such as tests).
    void linkOpened(const QString& link);

private:
    void onClicked();

    QString m_pictureUrl;
    QString m_link;
    PictureControl* m_picture = nullptr;
    QTimer m_lifetime;
};

// The channel's notification sink of the launcher: each "/notify" whose picture decodes becomes
// a popup.
class CornerNotifications : public channel::NotificationSink {
public:
    bool show(const std::string& position, const std::string& pictureUrl, const std::string& picture,
              const std::string& link) override;
};

}  // namespace vorn::ui
