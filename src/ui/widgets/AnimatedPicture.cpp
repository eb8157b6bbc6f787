/*
 * Plays one animation at a time, and the kind that is set decides which members are in use. A
 * QMovie runs on its own clock and asks for a repaint at each frame, while Lottie and the built-in
 * picture share one timer that steps a counter. Loading or choosing an animation clears the former
 * one, records the new kind and then starts it if the widget is visible; showing and hiding resume
 * and suspend it. On-screen painting and the frame handed out as an image go through the same
 * drawing routine.
 */
#include "ui/widgets/AnimatedPicture.h"

#include <rlottie.h>

#include <QFileInfo>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <filesystem>
#include <optional>

#include "common/Error.h"
#include "platform/Files.h"
#include "platform/Zip.h"
#include "ui/platform/QtPaths.h"

namespace vorn::ui {

namespace {

// A Lottie package is a zip archive with its animations under "animations/".
constexpr size_t kMaxLottieBytes = 16u << 20;
// At 33 ms a step, 60 steps make one pulse last about two seconds.
constexpr int kBuiltInSteps = 60;
constexpr int kBuiltInIntervalMs = 33;

}  // namespace

AnimatedPicture::AnimatedPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_timer, &QTimer::timeout, this, &AnimatedPicture::nextFrame);
}

// Defined here because the header only declares QMovie and rlottie::Animation, and their
// unique_ptr members need the complete types to be destroyed.
AnimatedPicture::~AnimatedPicture() = default;

// Brings back the empty state without asking for a repaint; callers do that once the new state is
// set. SIZE_MAX matches no frame number, so the next Lottie paint has to render. The built-in step
// is kept, so that animation goes on from where it was.
void AnimatedPicture::clear() {
    m_timer.stop();
    m_movie.reset();
    m_lottie.reset();
    m_lottieImage = QImage();
    m_renderedFrame = SIZE_MAX;
    m_lottieFrame = 0;
    m_kind = Kind::None;
    m_fileName.clear();
}

// The new animation is loaded into a local first, and clear() runs only after it proved usable, so
// a throw leaves the current one playing.
void AnimatedPicture::loadFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("json") || suffix == QLatin1String("lottie")) {
        // Read here, not by the animation library: it opens files by their narrow name, which is
        // not the file's on Windows once the folder has accents.
        std::unique_ptr<rlottie::Animation> animation;
        std::optional<std::string> json;
        const std::filesystem::path file = pathFromQt(path);
        if (suffix == QLatin1String("json")) {
            std::error_code ec;
            // The size is checked before reading, so an oversized file never gets into memory. A
            // failed size query or read leaves json empty and ends in the one throw below.
            if (std::filesystem::file_size(file, ec) <= kMaxLottieBytes && !ec) {
                try {
                    json = platform::readFileBytes(file);
                } catch (const std::exception&) {
                }
            }
        } else {
            json = platform::readZipEntry(file, "animations/", ".json", kMaxLottieBytes);
        }
        // The last argument turns off rlottie's model cache, so a file replaced under the same
        // path is parsed anew.
        if (json) animation = rlottie::Animation::loadFromData(std::move(*json), path.toStdString(), "", false);
        // nextFrame() takes the remainder by the frame count, so an animation without frames must
        // not get past this point.
        if (!animation || animation->totalFrame() == 0)
            throw ConvertError("Cannot load the animation " + path.toStdString());
        clear();
        m_lottie = std::move(animation);
        m_kind = Kind::Lottie;
        m_fileName = path;
        const double rate = m_lottie->frameRate();
        // Milliseconds per frame, not below 10: 60 fps gives 17, while 120 fps gives 8 and is
        // raised to 10. A rate of zero falls back to 33.
        m_timer.setInterval(rate > 0 ? std::max(10, static_cast<int>(std::lround(1000.0 / rate))) : 33);
    } else {
        auto movie = std::make_unique<QMovie>(path);
        // Jumping to the first frame proves that it decodes and gives currentPixmap() something to
        // show before the movie is started.
        if (!movie->isValid() || !movie->jumpToFrame(0))
            throw ConvertError("Cannot load the animation " + path.toStdString());
        clear();
        m_movie = std::move(movie);
        m_movie->setCacheMode(QMovie::CacheNone);
        // The connection ends with the movie, so clear() needs no disconnect.
        connect(m_movie.get(), &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
        m_kind = Kind::Movie;
        m_fileName = path;
    }
    startIfVisible();
    update();
}

void AnimatedPicture::useBuiltIn() {
    clear();
    m_kind = Kind::BuiltIn;
    m_timer.setInterval(kBuiltInIntervalMs);
    startIfVisible();
    update();
}

void AnimatedPicture::startIfVisible() {
    if (!isVisible()) return;
    if (m_movie) {
        // A single frame needs no clock. A count of 0 means the format cannot tell, so such a
        // movie is started too. On a paused movie, start() resumes.
        if (m_movie->frameCount() != 1) m_movie->start();
    } else if (m_kind == Kind::Lottie || m_kind == Kind::BuiltIn) {
        m_timer.start();
    }
}

// An animation loaded while the widget was hidden gets its start here.
void AnimatedPicture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startIfVisible();
}

// Pausing, rather than stopping, keeps the movie's place; the step counters keep theirs, as only
// the timer stops.
void AnimatedPicture::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
    if (m_movie) m_movie->setPaused(true);
}

void AnimatedPicture::nextFrame() {
    if (m_kind == Kind::Lottie && m_lottie) {
        // Wraps to the start: with 90 frames, 89 is followed by 0.
        m_lottieFrame = (m_lottieFrame + 1) % m_lottie->totalFrame();
    } else if (m_kind == Kind::BuiltIn) {
        m_builtInStep = (m_builtInStep + 1) % kBuiltInSteps;
    }
    update();
}

// Const because currentFrame() uses it too; the rendered Lottie image and its frame number are
// mutable for that reason.
void AnimatedPicture::paintFrame(QPainter& painter) const {
    const QRect box = rect();
    if (box.isEmpty()) return;
    switch (m_kind) {
        case Kind::None: return;
        case Kind::Movie: {
            // As large as the box allows, in the animation's own shape, centred.
            const QPixmap frame = m_movie->currentPixmap();
            if (frame.isNull()) return;
            const QSize fitted = frame.size().scaled(box.size(), Qt::KeepAspectRatio);
            const QRect target(box.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(target, frame);
            return;
        }
        case Kind::Lottie: {
            // Repaints with the same frame and size, such as after being uncovered, reuse the
            // rendered image.
            if (m_lottieImage.size() != box.size() || m_renderedFrame != m_lottieFrame) {
                if (m_lottieImage.size() != box.size())
                    m_lottieImage = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
                // A new image has undefined pixels and a reused one still holds the former frame.
                m_lottieImage.fill(Qt::transparent);
                // The surface borrows the image's own pixels, so rlottie writes straight into it.
                // The row length is passed in bytes.
                rlottie::Surface surface(reinterpret_cast<uint32_t*>(m_lottieImage.bits()),
                                         static_cast<size_t>(box.width()), static_cast<size_t>(box.height()),
                                         static_cast<size_t>(m_lottieImage.bytesPerLine()));
                // The false lets the animation stretch to the box instead of keeping its shape.
                m_lottie->renderSync(m_lottieFrame, surface, false);
                m_renderedFrame = m_lottieFrame;
            }
            painter.drawImage(box, m_lottieImage);
            return;
        }
        case Kind::BuiltIn: {
            // A pulsing orange disc with a downward arrow: "a new version is waiting".
            painter.setRenderHint(QPainter::Antialiasing);
            // Runs from -1 to 1. Step 15 gives 1, so a ring of 0.48 of the side at alpha 150; step
            // 45 gives -1, so 0.36 at alpha 30. The ring thus stays inside the box and outside the
            // solid disc of 0.32.
            const double phase = std::sin(m_builtInStep * 2.0 * M_PI / kBuiltInSteps);
            const double side = std::min(box.width(), box.height());
            const QPointF centre = QRectF(box).center();
            const double ring = side * (0.42 + 0.06 * phase);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(245, 133, 13, static_cast<int>(90 + 60 * phase)));
            painter.drawEllipse(centre, ring, ring);
            painter.setBrush(QColor(245, 133, 13));
            painter.drawEllipse(centre, side * 0.32, side * 0.32);
            QPainterPath arrow;
            const double w = side * 0.12, h = side * 0.16;
            arrow.moveTo(centre + QPointF(-w / 2, -h));
            arrow.lineTo(centre + QPointF(w / 2, -h));
            arrow.lineTo(centre + QPointF(w / 2, 0));
            arrow.lineTo(centre + QPointF(w * 1.4, 0));
            arrow.lineTo(centre + QPointF(0, h * 1.1));
            arrow.lineTo(centre + QPointF(-w * 1.4, 0));
            arrow.lineTo(centre + QPointF(-w / 2, 0));
            arrow.closeSubpath();
            painter.setBrush(Qt::white);
            painter.drawPath(arrow);
            return;
        }
    }
}

QImage AnimatedPicture::currentFrame() const {
    // At least one pixel, because a painter cannot work on a null image; an empty widget gives a
    // transparent pixel.
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintFrame(painter);
    return image;
}

void AnimatedPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter);
}

}  // namespace vorn::ui
