#pragma once
// An animated picture stretched over its box: animated GIF and WebP through Qt's image plugins,
// Lottie animations (".json", or ".lottie" packages) through rlottie, or the built-in animation
// of the new-version indicator, which it draws itself. It animates only while it is visible, so
// a hidden indicator costs nothing.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>

class QMovie;

namespace rlottie {
class Animation;
}

namespace vorn::ui {

class AnimatedPicture : public QWidget {
    Q_OBJECT
public:
    enum class Kind { None, Movie, Lottie, BuiltIn };

    explicit AnimatedPicture(QWidget* parent = nullptr);
    ~AnimatedPicture() override;

    // Loads an animation file, chosen by its extension (".json" and ".lottie" are Lottie, the
    // rest goes to the image plugins). Raises ConvertError when the file cannot be read as an
    // animation; the current animation then stays.
    void loadFile(const QString& path);
    // The built-in new-version animation.
    void useBuiltIn();
    Kind kind() const { return m_kind; }
    const QString& fileName() const { return m_fileName; }
    // The frame shown now, at the box's size.
    QImage currentFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void clear();
    void startIfVisible();
    void nextFrame();
    void paintFrame(QPainter& painter) const;

    Kind m_kind = Kind::None;
    QString m_fileName;
    std::unique_ptr<QMovie> m_movie;
    std::unique_ptr<rlottie::Animation> m_lottie;
    size_t m_lottieFrame = 0;
    mutable QImage m_lottieImage;
    mutable size_t m_renderedFrame = SIZE_MAX;
    int m_builtInStep = 0;
    QTimer m_timer;
};

}  // namespace vorn::ui
