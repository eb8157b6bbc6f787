/*
 * Paints a borderless start picture and runs two jobs in turn behind it. The first show posts
 * startPreparation, which makes the shared context; startFetch hands it to a worker, and its
 * result handler calls startWorker, whose own handler ends in finishStep. A failure in either job
 * lands in offerTryAgain, and tryAgain goes back to startFetch with the same context. m_job holds
 * the job under way so that closeSplash can cancel it, and m_ending makes a later result be
 * dropped. The worker functions touch no widget: they use copies and the context.
 */
#include "ui/splash/SplashWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include "common/Error.h"
#include "game/DnsSwitcher.h"
#include "game/GameClient.h"
#include "net/HttpClient.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "startup/PreparationWorker.h"
#include "startup/RemoteConfiguration.h"
#include "startup/SplashTexts.h"
#include "startup/StartupContext.h"
#include "store/EventLog.h"
#include "store/MessageKeys.h"
#include "ui/platform/JobRunner.h"
#include "ui/widgets/MessageBoxes.h"
#include "ui/widgets/Pictures.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace {

// The logo's place and the text rectangles of the built-in picture are literals fitted to this
// size, so they have to move along with it.
constexpr int kWidth = 510;
constexpr int kHeight = 280;
const QColor kBarColor(0x0A, 0xB1, 0x55);

// The splash's built-in picture.
QPixmap defaultBackground() {
    QPixmap pixmap(kWidth, kHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, kWidth, kHeight);
    sky.setColorAt(0, QColor(0x0B, 0x14, 0x2E));
    sky.setColorAt(0.6, QColor(0x12, 0x32, 0x5C));
    sky.setColorAt(1, QColor(0x0A, 0x6B, 0x5A));
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 8, 8);
    p.fillPath(frame, sky);
    p.setPen(QColor(255, 255, 255, 30));
    // Diagonals at 45 degrees. Starting at -kHeight covers the top left corner too: the first line
    // runs from (-280, 280) to (0, 0).
    for (int x = -kHeight; x < kWidth; x += 24) p.drawLine(x, kHeight, x + kHeight, 0);
    QFont title = p.font();
    title.setPixelSize(44);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 80, kWidth, 60), Qt::AlignCenter, QStringLiteral("VORN"));
    QFont sub = p.font();
    sub.setPixelSize(14);
    sub.setBold(false);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(sub);
    p.setPen(QColor(200, 230, 255));
    p.drawText(QRect(0, 140, kWidth, 24), Qt::AlignCenter, QStringLiteral("PATCHER"));
    return pixmap;
}

// Drawn at the exact size of the logo label, 50 by 47, because that label does not scale its
// pixmap.
QPixmap defaultLogo() {
    QPixmap pixmap(50, 47);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(2, 2, 46, 43), 9, 9);
    p.fillPath(shape, kBarColor);
    QFont f = p.font();
    f.setPixelSize(28);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 50, 47), Qt::AlignCenter, QStringLiteral("V"));
    return pixmap;
}

// The operator's splash picture as the last start fetched it, kept so that the next start shows it
// from its first frame, also when the server does not answer.
std::filesystem::path keptPictureFile() { return platform::dataFolder() / "splash.png"; }

// Null when there is no kept file and also when its bytes do not decode as PNG; the constructor
// tests for that and leaves the built-in picture in place.
QPixmap keptPicture() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(keptPictureFile(), ec)) return {};
    QPixmap kept;
    kept.loadFromData(QByteArray::fromStdString(platform::readFileBytes(keptPictureFile())), "PNG");
    return kept;
}

// Keeps a fetched picture at the splash's size, written anew as PNG (never the bytes as served).
void keepPicture(const QImage& picture) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoded in memory first, so a picture that cannot be encoded returns before the kept file is
    // touched. The aspect ratio is ignored because the background label stretches its picture as
    // well: 1020 by 280 becomes 510 by 280.
    if (!picture.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG")) return;
    try {
        platform::writeFileAtomic(keptPictureFile(), png.toStdString());
    } catch (const std::exception& e) {
        // Logged and otherwise ignored: the kept picture serves the next start, and this one goes
        // on.
        store::EventLog::note(e.what(), "splash picture");
    }
}

void forgetPicture() {
    std::error_code ec;
    // With an error code a filesystem error does not throw: a file that is already gone, or that
    // cannot be removed, does not disturb the start.
    std::filesystem::remove(keptPictureFile(), ec);
}

// A plain filled rectangle; `radius` rounds its bottom corners.
class FilledRect : public QWidget {
public:
    FilledRect(QColor color, int radius, QWidget* parent) : QWidget(parent), m_color(color), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        // Two rounded corners need 2 * m_radius of width, or their curves would cross. The 27
        // pixel track with radius 2 is rounded; at 3 pixels it would be a plain rectangle.
        if (m_radius > 0 && r.width() >= 2 * m_radius) {
            path.moveTo(r.topLeft());
            path.lineTo(r.topRight());
            path.lineTo(r.right(), r.bottom() - m_radius);
            path.quadTo(r.bottomRight(), QPointF(r.right() - m_radius, r.bottom()));
            path.lineTo(r.left() + m_radius, r.bottom());
            path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - m_radius));
            path.closeSubpath();
        } else {
            path.addRect(r);
        }
        p.fillPath(path, m_color);
    }

private:
    QColor m_color;
    int m_radius;
};

// The configuration could not be fetched, even after the DNS switch.
struct GaveUp {};

}  // namespace

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("splashWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    // Set here because closeSplash calls it unchecked; another function may replace it later, but
    // not an empty one.
    onEndApplication = [](int code) { QCoreApplication::exit(code); };

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("background"));
    m_background->setGeometry(0, 0, kWidth, kHeight);
    m_background->setScaledContents(true);
    m_background->setPixmap(defaultBackground());

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setGeometry(456, 208, 50, 47);
    m_logo->setPixmap(defaultLogo());
    m_logo->setCursor(Qt::PointingHandCursor);

    m_barArea = new QWidget(this);
    m_barArea->setObjectName(QStringLiteral("barArea"));
    // Counted up from the bottom edge: 17 pixels of status line, then 6 of bar, so the area starts
    // at 280 - 17 - 6 = 257. The logo ends just above it, at 208 + 47 = 255.
    m_barArea->setGeometry(0, kHeight - 17 - 6, kWidth, 6);
    auto* band = new QHBoxLayout(m_barArea);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);
    m_bar = new FilledRect(kBarColor, 0, m_barArea);
    m_bar->setObjectName(QStringLiteral("bar"));
    // The fixed width is what carries the progress: the layout cannot stretch the bar, and the
    // stretch at the end takes the room left over.
    m_bar->setFixedWidth(0);
    m_barTrack = new FilledRect(kBarColor, 2, m_barArea);
    m_barTrack->setObjectName(QStringLiteral("barTrack"));
    m_barTrack->setFixedWidth(27);
    band->addWidget(m_bar);
    band->addWidget(m_barTrack);  // the rounded piece follows the bar's right end
    band->addStretch(1);

    m_statusPanel = new FilledRect(QColor(0, 0, 0, 204), 0, this);
    m_statusPanel->setObjectName(QStringLiteral("statusPanel"));
    m_statusPanel->setGeometry(0, kHeight - 17, kWidth, 17);
    m_statusLabel = new QLabel(m_statusPanel);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setGeometry(0, 0, kWidth, 17);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    QFont f = m_statusLabel->font();
    f.setPixelSize(11);
    m_statusLabel->setFont(f);
    m_statusLabel->setStyleSheet(QStringLiteral("color: #FFFFFF;"));

    // The way out at any time, and the two answers after the fetch gave up.
    const QString buttonStyle = QStringLiteral(
        "QPushButton { background: rgba(0,0,0,170); color: white; border: 1px solid rgba(255,255,255,90);"
        " border-radius: 4px; padding: 4px 14px; font-weight: bold; }"
        "QPushButton:hover { background: #0AB155; }");
    m_corner = new QPushButton(QStringLiteral("\u00D7"), this);
    m_corner->setObjectName(QStringLiteral("cornerCloseButton"));
    m_corner->setGeometry(kWidth - 30, 6, 24, 22);
    m_corner->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(0,0,0,110); color: white; border: none;"
                       " border-radius: 4px; font-size: 14pt; }"
                       "QPushButton:hover { background: #F05050; }"));
    m_corner->setCursor(Qt::PointingHandCursor);
    connect(m_corner, &QPushButton::clicked, this, &SplashWindow::closeSplash);
    m_tryAgain = new QPushButton(this);
    m_tryAgain->setObjectName(QStringLiteral("tryAgainButton"));
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton* b : {m_tryAgain, m_close}) {
        b->setStyleSheet(buttonStyle);
        b->setCursor(Qt::PointingHandCursor);
        b->hide();
    }
    connect(m_tryAgain, &QPushButton::clicked, this, &SplashWindow::tryAgain);
    connect(m_close, &QPushButton::clicked, this, &SplashWindow::closeSplash);
    followLanguage(this, [this] {
        m_tryAgain->setText(uiText(store::msg::kTryAgain));
        m_close->setText(uiText(store::msg::kClose));
        m_corner->setToolTip(uiText(store::msg::kClose));
        // Sizes come first: a new language changes the widths, and the pair is centred from them.
        // With widths 90 and 70 the total is 172, so the first button goes to x = 169 and the
        // second to 169 + 90 + 12 = 271. The row ends 14 pixels above the bar.
        for (QPushButton* b : {m_tryAgain, m_close}) b->adjustSize();
        const int gap = 12;
        const int total = m_tryAgain->width() + gap + m_close->width();
        const int top = kHeight - 17 - 6 - m_tryAgain->height() - 14;
        m_tryAgain->move((kWidth - total) / 2, top);
        m_close->move((kWidth - total) / 2 + m_tryAgain->width() + gap, top);
    });

    m_logo->raise();
    if (const QPixmap kept = keptPicture(); !kept.isNull()) showOperatorPicture(kept);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
}

void SplashWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeSplash();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SplashWindow::closeEvent(QCloseEvent* event) {
    // Alt+F4 and the window manager's close end the start like the close button; after the hand
    // over to the main window the splash simply goes.
    if (!m_ending && !m_handedOver) {
        // Refusing the event keeps Qt from closing the window by itself. closeSplash sets
        // m_ending, so a later close event passes on to the base class.
        event->ignore();
        closeSplash();
        return;
    }
    QWidget::closeEvent(event);
}

void SplashWindow::closeSplash() {
    if (m_ending) return;
    // Set before the cancel: both result handlers return at once when they see it, so a cancelled
    // job neither starts the next stage nor shows an error. It also makes a second click or Escape
    // do nothing.
    m_ending = true;
    // The fetch or the preparation stops at its next check (a request within about a second).
    if (m_job) m_job->cancel();
    // The worker is not waited for. It shares ownership of the context, which stays valid for it
    // even if the splash goes first.
    hide();
    onEndApplication(0);
}

void SplashWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt also sends show events when a minimised window is restored, and the start must not run
    // again then.
    if (m_started) return;
    m_started = true;
    // The window paints once before the fetch starts.
    QTimer::singleShot(0, this, [this] { startPreparation(); });
}

void SplashWindow::showOperatorPicture(const QPixmap& picture) {
    m_background->setPixmap(picture);
    m_logo->hide();
}

void SplashWindow::setStatus(const QString& text) {
    m_statusLabel->setText(text);
    // The signal carries the bar's width at this moment, so callers that change both set the bar
    // before the text.
    emit statusChanged(text, m_bar->width());
}

// Steps count out of 3, the full bar: tryAgain goes back to 0, finishStep sets 3, and statusStep
// passes on what the worker reports.
void SplashWindow::setBarStep(int step) {
    setProgressWidth(m_bar, static_cast<float>(step), 3.0f, static_cast<float>(kWidth));
}

void SplashWindow::startPreparation() {
    // tryAgain enters at startFetch and not here, so the context and the record of the DNS switch
    // outlast a failed try.
    m_context = std::make_shared<startup::StartupContext>();
    startFetch();
}

void SplashWindow::startFetch() {
    // The configuration is fetched on a worker; a failed attempt switches the DNS provider,
    // waits and tries once more. The splash keeps painting, and can be closed, meanwhile; each
    // attempt ends within its deadlines whatever the server does.
    auto context = m_context;
    // Copied to locals because the worker function must not read the splash's members: they belong
    // to the UI thread, and the widget may be gone before the job ends.
    const int fallbackWait = fallbackWaitMs;
    const long configurationDeadline = configurationDeadlineSeconds;
    const long pictureDeadline = pictureDeadlineSeconds;
    // Once per start, and only for a server named by a host name (another DNS cannot help reach
    // an IP address).
    const bool switchDns = !m_dnsSwitched && game::hostNeedsDns(context->serverUrl);
    // Set even when no switch is due. After "Try again" switchDns is therefore false: the two new
    // attempts leave the DNS settings alone but keep the message and the pause.
    m_dnsSwitched = true;
    // The result: the operator's picture (null when it could not be fetched), or nothing when the
    // configuration names none.
    m_job = startJob<std::optional<QImage>>(
        this,
        [context, fallbackWait, configurationDeadline, pictureDeadline,
         switchDns](const JobContext& job) -> std::optional<QImage> {
            // The loop has no condition of its own: a fetched configuration returns, and the
            // second failure throws. With the default times that takes up to 15 + 2 + 15 = 32
            // seconds, plus whatever the DNS switch needs.
            for (int attempt = 1;; ++attempt) {
                std::string picture;
                try {
                    picture = startup::fetchRemoteConfiguration(
                        *context, job.withDeadline(std::chrono::seconds(configurationDeadline)));
                } catch (const std::exception& e) {
                    // Every failed attempt is logged: the player then sees only "Check your connection".
                    store::EventLog::note("The server's configuration could not be fetched (" + context->serverUrl +
                                              ", attempt " + std::to_string(attempt) + ")",
                                          e.what());
                    // Thrown from inside the handler, GaveUp is not caught by this try again and
                    // leaves the loop. The result handler asks only whether there was an error,
                    // since the details are in the log by now.
                    if (attempt == 2 || job.stopRequested()) throw GaveUp{};
                    job.reportText(startup::splash_text::text(store::msg::kSplashDnsFallback));
                    if (switchDns) {
                        try {
                            game::DnsSwitcher::switchTo(game::DnsProvider::Cloudflare);
                        } catch (const std::exception& e) {
                            // The switch itself failed (no permission, no resolver service):
                            // note it and try again all the same.
                            store::EventLog::note(e.what(), "TDNSManager.SetDNS");
                        }
                        // Done after a failed switch as well. Answers cached earlier could
                        // otherwise send the second attempt to the same address.
                        game::flushDnsCache();
                    }
                    if (!job.pause(std::chrono::milliseconds(fallbackWait))) throw GaveUp{};
                    continue;
                }
                if (picture.empty()) return std::nullopt;
                // Outside the try block, so trouble with the picture does not repeat the
                // configuration request.
                return fetchPicture(picture, job.withDeadline(std::chrono::seconds(pictureDeadline)));
            }
        },
        [this](Outcome<std::optional<QImage>>& outcome) {
            if (m_ending) return;
            if (!outcome.error) {
                const std::optional<QImage>& picture = *outcome.value;
                // With no picture named, the kept file is removed, while a picture already on
                // screen stays for this start. A null image leaves both the file and the screen as
                // they are. All cases go on to the preparation: a missing picture does not stop
                // the start.
                if (!picture) {
                    forgetPicture();  // the operator took the picture away
                } else if (!picture->isNull()) {
                    // The worker hands over a QImage because a QPixmap belongs to the GUI thread;
                    // the conversion waits until here.
                    showOperatorPicture(QPixmap::fromImage(*picture));
                    keepPicture(*picture);
                }
                startWorker();
                return;
            }
            giveUp();
        },
        [this](const JobReport& report) { setStatus(QString::fromStdString(report.text)); });
}

void SplashWindow::giveUp() {
    offerTryAgain(QString::fromStdString(startup::splash_text::text(store::msg::kSplashGiveUp)));
}

void SplashWindow::offerTryAgain(const QString& message) {
    // The red message stays, with the choice to try again or to close: the splash never ends by
    // itself.
    m_statusLabel->setStyleSheet(QStringLiteral("color: #F05050;"));
    setStatus(message);
    m_tryAgain->show();
    m_close->show();
    m_tryAgain->raise();
    m_close->raise();
    m_tryAgain->setFocus();
}

void SplashWindow::tryAgain() {
    // The visible button stands for "nothing is running": it appears after a failure and is hidden
    // below before the fetch starts, so a second call cannot start another job beside the first.
    if (m_ending || !m_tryAgain->isVisible()) return;
    setBarStep(0);
    m_tryAgain->hide();
    m_close->hide();
    m_statusLabel->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    setStatus(QString());
    startFetch();
}

void SplashWindow::startWorker() {
    auto context = m_context;
    // From here on closeSplash and isWorking act on the preparation and no longer on the finished
    // fetch. The bool is a formality: success means that run returned without an exception.
    m_job = startJob<bool>(
        this,
        [context](const JobContext& job) {
            startup::PreparationWorker::run(*context, job);
            return true;
        },
        [this](Outcome<bool>& outcome) {
            if (m_ending) return;
            try {
                // Called for its exception alone: a failure of the worker comes out here, and
                // errorStep tells its type apart.
                outcome.get();
            } catch (const std::exception& e) {
                errorStep(e);
                return;
            }
            finishStep(*m_context);
        },
        [this](const JobReport& report) {
            const auto* step = report.eventAs<startup::PreparationStep>();
            // A report without a PreparationStep counts as step 0, which statusStep takes as
            // "leave the bar alone", so its text can change without the bar falling back.
            statusStep(QString::fromStdString(report.text), step ? step->barStep : 0);
        });
}

void SplashWindow::statusStep(const QString& text, int barStep) {
    if (barStep > 0) setBarStep(barStep);
    setStatus(text);
}

void SplashWindow::errorStep(const std::exception& e) {
    // The player reads one short line of their language; the details go to the log.
    store::EventLog::note("The start could not be prepared", e.what());
    std::string line;
    // A PlayerError already carries words for the player, a TransportError gets the same text as
    // giveUp, and anything else gets a general line. The prefix goes in front of all three.
    if (dynamic_cast<const PlayerError*>(&e))
        line = e.what();
    else if (dynamic_cast<const TransportError*>(&e))
        line = startup::splash_text::text(store::msg::kSplashGiveUp);
    else
        line = startup::splash_text::text(store::msg::kSomethingWentWrong);
    offerTryAgain(QString::fromStdString(startup::splash_text::text(store::msg::kSplashErrorPrefix) + line));
}

void SplashWindow::finishStep(startup::StartupContext& context) {
    QString failure;
    // Set before the signal, so that a close request arriving during the hand-over passes
    // closeEvent instead of ending the application.
    m_handedOver = true;
    try {
        setBarStep(3);
        setStatus(QString::fromStdString(startup::splash_text::text(store::msg::kSplashStarting)));
        // Paints at once: directly connected receivers run inside the emit, and an ordinary update
        // would wait until they return.
        repaint();
        emit preparationFinished(context);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    // In every case the splash goes.
    hide();
    // Deferred because this still runs inside a handler that uses the splash; it is destroyed once
    // control is back in the event loop.
    deleteLater();
    if (!failure.isEmpty()) showApplicationError(failure);
}

}  // namespace vorn::ui
