#pragma once
// The corner notifications the patch server pushes over the command channel: a borderless,
// always-on-top window of 363 × 176 showing the picture the channel fetched, sliding in from the
// screen's edge, and opening its link (web addresses only) when clicked. Notifications stack in
// their corner instead of covering each other; when the stack is full the next ones wait for a
// place. Each stays fully in view for at least kVisibleMs after its slide, and while the pointer
// rests on it.
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "actions/CornerPlacement.h"
#include "channel/NotificationSink.h"

class QPropertyAnimation;

namespace vorn::ui {

class PictureControl;

class NotificationPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 363;
    static constexpr int kHeight = 176;
    static constexpr int kSlideMs = 2500;
    static constexpr int kVisibleMs = 4000;
    static constexpr int kGap = 8;  // between two notifications of a stack

    NotificationPopup(const QString& pictureUrl, const QImage& picture, const QString& link);
    const QString& pictureUrl() const { return m_pictureUrl; }
    const QString& link() const { return m_link; }
    PictureControl* picture() const { return m_picture; }
    int slot() const { return m_slot; }
    // The window will close by itself (false while the pointer rests on it).
    bool isClosingScheduled() const { return m_lifetime.isActive(); }
    int remainingMs() const { return m_lifetime.remainingTime(); }

    // Places, animates and shows a new notification in `slot` of the corner's stack on the
    // primary screen; the window deletes itself once closed. Raises Error("Erro no Notify: ...")
    // when it cannot be shown.
    static NotificationPopup* showInCorner(const std::string& position, const QString& pictureUrl,
                                           const QImage& picture, const QString& link, int slot = 0);

    // Shows a notification in the first free place of its corner's stack, or queues it until a
    // place frees (UI thread).
    static void present(const std::string& position, const QString& pictureUrl, const QImage& picture,
                        const QString& link);
    // Notifications waiting for a place.
    static int waitingCount();

signals:
    // The link the popup opened on a click (for observers such as tests).
    void linkOpened(const QString& link);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void onClicked();

    QString m_pictureUrl;
    QString m_link;
    PictureControl* m_picture = nullptr;
    QTimer m_lifetime;
    int m_slot = 0;
};

// The channel's notification sink of the launcher: each "/notify" whose picture decodes becomes
// a popup.
class CornerNotifications : public channel::NotificationSink {
public:
    bool show(const std::string& position, const std::string& pictureUrl, const std::string& picture,
              const std::string& link) override;
};

}  // namespace vorn::ui
