#pragma once
// A picture control of the skin: shows one picture either at its natural size, centred in the
// control's box (buttons and their hover pictures), or stretched over the whole box
// (backgrounds, the progress picture). It can ignore the mouse entirely, and otherwise reports
// clicks, enter and leave.
#include <QPixmap>
#include <QWidget>

namespace vorn::ui {

class PictureControl : public QWidget {
    Q_OBJECT
public:
    // How opaque the picture is drawn while the control is off.
    static constexpr double kDisabledOpacity = 0.4;
    // Centered: natural size, centred (cut when larger). Stretched: fills the box, whatever the
    // shape. Fitted: as large as the box allows without changing its shape, centred.
    enum class Fit { Centered, Stretched, Fitted };

    explicit PictureControl(Fit fit, QWidget* parent = nullptr);

    // Loads the picture file; raises ConvertError when it is missing or cannot be decoded, and
    // leaves the current picture in that case.
    void loadFile(const QString& path);
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return m_picture; }
    // The file last loaded (empty after setPicture).
    const QString& fileName() const { return m_fileName; }

    // Whether the control takes the mouse; when not, clicks and hovering go to what lies below.
    void setHitTestable(bool on);
    bool isHitTestable() const { return m_hitTestable; }

    // A control whose picture is missing draws itself as a plain button with this text (a skin
    // whose pictures did not arrive still has buttons the player can use); a picture loaded later
    // is drawn instead. An empty text draws nothing.
    void setPlainText(const QString& text) {
        m_plainText = text;
        update();
    }
    const QString& plainText() const { return m_plainText; }

    // Centered pictures are drawn at this multiple of their natural size (a scaled-down skin).
    void setScale(double scale) {
        m_scale = scale;
        update();
    }

signals:
    void clicked();
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintPlainButton();

    Fit m_fit;
    double m_scale = 1.0;
    QPixmap m_picture;
    QString m_fileName;
    QString m_plainText;
    bool m_hitTestable = true;
    bool m_pressed = false;
};

}  // namespace vorn::ui
