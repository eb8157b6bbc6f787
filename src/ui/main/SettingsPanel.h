#pragma once
// The main window's sliding settings panel: a frame that hangs from the right edge of its host
// and grows leftwards, its two skin strips, and the settings page on the right strip. Closed, it
// lets clicks through to what lies below (the news view); it is prepared when first opened.
#include <QObject>

class QVariantAnimation;
class QWidget;

namespace vorn::ui {

class NoticeWindow;
class PictureControl;
class SettingsPage;

class SettingsPanel : public QObject {
    Q_OBJECT
public:
    // Builds the panel in `host` (the skin places the host).
    explicit SettingsPanel(QWidget* host);

    PictureControl* leftStrip() const { return m_left; }
    PictureControl* rightStrip() const { return m_right; }
    SettingsPage* page() const { return m_page; }

    // The open panel's width (the skin's BOX_CONFIG_W).
    void setFullWidth(int width) { m_fullWidth = width; }
    int width() const;
    bool isMoving() const;
    // A click on the settings button: closed opens (prepared the first time), open closes,
    // moving ignores the click.
    void toggle();
    // Slides closed when it is open (a press on the window's background).
    void closeIfOpen();
    // Lays the frame and its content out for `width` (0: closed).
    void setWidth(int width);

signals:
    // The panel opens for the first time: its content is prepared.
    void prepared();
    // The panel starts to show (true: it begins to slide open) or is gone (false: slid closed).
    void shownChanged(bool shown);

private:
    void slideTo(int width);

    QWidget* m_host;
    QWidget* m_frame = nullptr;
    PictureControl* m_left = nullptr;
    PictureControl* m_right = nullptr;
    SettingsPage* m_page = nullptr;
    QVariantAnimation* m_animation = nullptr;
    int m_fullWidth = 0;
    bool m_shown = false;
};

}  // namespace vorn::ui
