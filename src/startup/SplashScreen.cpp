/*
 * Draws the splash and drives the start-up sequence from its first show event. FormShow fetches
 * the configuration on the UI thread, with one retry after a DNS switch, and then starts a
 * detached worker. The worker never touches the widgets: its calls go through an adapter that
 * posts them to the UI thread, where the step methods change the status text and the bar. The
 * sequence ends either in FinishStep, which opens the main window and disposes of the splash, or
 * in OnEndApplication with exit code 1.
 */
#include "startup/SplashScreen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <thread>

#include "client/ClientManager.h"
#include "client/DNSChanger.h"
#include "platform/UiDispatcher.h"
#include "store/CreateLog.h"
#include "ui/AppWindows.h"
#include "ui/ImageLoaderHelper.h"
#include "ui/main/FormPadrao.h"

namespace vorn::ui {

namespace {

constexpr int kWidth = 510;
constexpr int kHeight = 280;
const QColor kBarColor(0x0A, 0xB1, 0x55);

// The splash's built-in picture.
QPixmap DefaultBackground() {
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
    // Slanted lines from the bottom edge to the top edge, each shifted 280 pixels right on its way
    // up. Starting at x = -280 makes the first one run from the bottom left outside the picture to
    // (0, 0), so the left part is covered too.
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

QPixmap DefaultLogo() {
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

// A plain filled rectangle; `radius` rounds its bottom corners.
class FilledRect : public QWidget {
public:
    FilledRect(QColor color, int radius, QWidget* parent) : QWidget(parent), color_(color), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        // The two corner curves need a width of at least two radii, for example 4 pixels for
        // radius 2; anything narrower is drawn as a plain rectangle. Only the bottom corners
        // curve, the top ones stay square.
        if (radius_ > 0 && r.width() >= 2 * radius_) {
            path.moveTo(r.topLeft());
            path.lineTo(r.topRight());
            path.lineTo(r.right(), r.bottom() - radius_);
            path.quadTo(r.bottomRight(), QPointF(r.right() - radius_, r.bottom()));
            path.lineTo(r.left() + radius_, r.bottom());
            path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius_));
            path.closeSubpath();
        } else {
            path.addRect(r);
        }
        p.fillPath(path, color_);
    }

private:
    QColor color_;
    int radius_;
};

// The worker's way to the splash: posts every step to the UI thread, and waits for the finish.
class SplashSteps : public ISplashSteps {
public:
    explicit SplashSteps(QPointer<TForm_Splash> splash) : splash_(std::move(splash)) {}
    void Status(const std::string& text, int barStep) override {
        // The closure holds its own QPointer copy and not this adapter, because it may run after
        // the worker has returned and released the adapter. The QPointer turns null when the
        // splash is destroyed, so a late step does nothing. The test belongs inside the closure,
        // on the UI thread.
        auto splash = splash_;
        const QString t = QString::fromStdString(text);
        platform::Ui().Queue([splash, t, barStep] {
            if (splash) splash->StatusStep(t, barStep);
        });
    }
    void DownloadProgress(int status) override {
        auto splash = splash_;
        platform::Ui().Queue([splash, status] {
            if (splash) splash->DownloadProgressStep(status);
        });
    }
    void Error(const std::string& message) override {
        auto splash = splash_;
        const QString m = QString::fromStdString(message);
        platform::Ui().Queue([splash, m] {
            if (splash) splash->ErrorStep(m);
        });
    }
    void Finish(TSplashContext& context) override {
        auto splash = splash_;
        // Waiting is what allows the context to be captured by reference: it stays valid, and the
        // worker does not go on, until FinishStep has returned.
        platform::Ui().RunAndWait([splash, &context] {
            if (splash) splash->FinishStep(context);
        });
    }

private:
    QPointer<TForm_Splash> splash_;
};

}  // namespace

TForm_Splash::TForm_Splash(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Form_Splash"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    // Set here so that the failure paths can call it without a null check; a caller that wants
    // other behaviour replaces it after construction.
    OnEndApplication = [](int code) { QCoreApplication::exit(code); };

    Image_BG = new QLabel(this);
    Image_BG->setObjectName(QStringLiteral("Image_BG"));
    Image_BG->setGeometry(0, 0, kWidth, kHeight);
    Image_BG->setScaledContents(true);
    Image_BG->setPixmap(DefaultBackground());

    Image_LogoVorn = new QLabel(this);
    Image_LogoVorn->setObjectName(QStringLiteral("Image_LogoVorn"));
    Image_LogoVorn->setGeometry(456, 208, 50, 47);
    Image_LogoVorn->setPixmap(DefaultLogo());
    Image_LogoVorn->setCursor(Qt::PointingHandCursor);

    Layout1 = new QWidget(this);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    // The band is 6 pixels high and lies directly on the 17-pixel status strip: its top is 280 -
    // 17 - 6 = 257 and the strip starts at 263.
    Layout1->setGeometry(0, kHeight - 17 - 6, kWidth, 6);
    auto* band = new QHBoxLayout(Layout1);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);
    Rectangle_Bar = new FilledRect(kBarColor, 0, Layout1);
    Rectangle_Bar->setObjectName(QStringLiteral("Rectangle_Bar"));
    // The bar starts empty, so at first only the 27-pixel end piece is visible.
    Rectangle_Bar->setFixedWidth(0);
    Rectangle_Bar_FIX = new FilledRect(kBarColor, 2, Layout1);
    Rectangle_Bar_FIX->setObjectName(QStringLiteral("Rectangle_Bar_FIX"));
    Rectangle_Bar_FIX->setFixedWidth(27);
    band->addWidget(Rectangle_Bar);
    band->addWidget(Rectangle_Bar_FIX);  // the rounded piece follows the bar's right end
    band->addStretch(1);

    Rectangle_Status = new FilledRect(QColor(0, 0, 0, 204), 0, this);
    Rectangle_Status->setObjectName(QStringLiteral("Rectangle_Status"));
    Rectangle_Status->setGeometry(0, kHeight - 17, kWidth, 17);
    Label_Status = new QLabel(Rectangle_Status);
    Label_Status->setObjectName(QStringLiteral("Label_Status"));
    Label_Status->setGeometry(0, 0, kWidth, 17);
    Label_Status->setAlignment(Qt::AlignCenter);
    QFont f = Label_Status->font();
    f.setPixelSize(11);
    Label_Status->setFont(f);
    Label_Status->setStyleSheet(QStringLiteral("color: #FFFFFF;"));

    Image_LogoVorn->raise();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(kWidth / 2, kHeight / 2));
}

void TForm_Splash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window gets a show event each time it is shown again; the flag keeps a second one from
    // starting another fetch and another worker.
    if (started_) return;
    started_ = true;
    // The window paints once before the fetch starts.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

// The signal carries the bar width of this moment, so a step that changes both must move the bar
// before setting the text, as StatusStep and FinishStep do.
void TForm_Splash::SetStatus(const QString& text) {
    Label_Status->setText(text);
    emit statusChanged(text, Rectangle_Bar->width());
}

void TForm_Splash::SetBarStep(int step) {
    UpdateProgressBar(Rectangle_Bar, static_cast<float>(step), 3.0f, static_cast<float>(kWidth));
}

// Paints at once instead of at the next turn of the event loop. The callers need this because they
// go straight on to a wait or to building the main window, and the new text would otherwise appear
// late.
void TForm_Splash::Repaint() {
    repaint();
    platform::Ui().ProcessPending();
}

void TForm_Splash::FormShow() {
    // Shared ownership, because the detached worker may still use the context after the splash is
    // gone.
    context_ = std::make_shared<TSplashContext>();
    int attempts = 0;
    // At most two attempts. The first failure sets attempts to 1, which takes the DNS branch and
    // loops; the second sets it to 2, which falls through to the give-up message and ends the
    // application. Success leaves by the break.
    for (;;) {
        try {
            const std::string image = FetchRemoteConfiguration(*context_);
            if (!image.empty()) {
                QPixmap picture = Image_BG->pixmap(Qt::ReturnByValue);
                // Inside the same try as the fetch, so an exception from loading the picture also
                // counts as a failed attempt.
                LoadFromURL(picture, image);
                Image_BG->setPixmap(picture);
            }
            break;
        } catch (const std::exception&) {
            ++attempts;
        }
        if (attempts == 1) {
            SetStatus(QString::fromUtf8(splash_text::kDnsFallback));
            Repaint();
            try {
                TDNSManager::SetDNS(TDNSProvider::dpCloudflare);
            } catch (const std::exception& e) {
                // The switch itself failed (no permission, no resolver service): note it and
                // try again all the same.
                try {
                    TCreateLog::GeraLOG(e.what(), "TDNSManager.SetDNS");
                } catch (...) {
                }
            }
            // Runs whether or not the switch succeeded, so that the retry does not depend on name
            // answers cached before it.
            TClientManager::FlushDNS();
            platform::Delay(FallbackWaitMs);
            continue;
        }
        Label_Status->setStyleSheet(QStringLiteral("color: #F05050;"));
        SetStatus(QString::fromUtf8(splash_text::kGiveUp));
        Repaint();
        platform::Delay(GiveUpWaitMs);
        OnEndApplication(1);
        // Returning here keeps the worker from starting while the application is ending.
        return;
    }
    StartWorker();
}

void TForm_Splash::StartWorker() {
    auto context = context_;
    auto steps = std::make_shared<SplashSteps>(QPointer<TForm_Splash>(this));
    // The thread owns a share of both objects, so neither depends on the lifetime of the window.
    // Run must keep its promise not to raise, since an exception that leaves a thread function
    // terminates the process.
    std::thread([context, steps] { TPreparationWorker::Run(*context, *steps); }).detach();
}

void TForm_Splash::StatusStep(const QString& text, int barStep) {
    if (barStep > 0) SetBarStep(barStep);
    SetStatus(text);
}

void TForm_Splash::DownloadProgressStep(int status) {
    SetStatus(QString::fromStdString(splash_text::DownloadText(status)));
}

// Holds the message on screen for ErrorWaitMs and only then ends the application; the order
// matters because nothing is shown after the exit call.
void TForm_Splash::ErrorStep(const QString& message) {
    SetStatus(QStringLiteral("Error: ") + message);
    Repaint();
    platform::Delay(ErrorWaitMs);  // long enough to be read
    OnEndApplication(1);
}

// Runs on the UI thread while the worker is blocked in Finish, so the worker does not change the
// context meanwhile. The main window receives its live status before it is shown.
void TForm_Splash::FinishStep(TSplashContext& context) {
    QString failure;
    try {
        SetBarStep(3);
        SetStatus(QString::fromUtf8(splash_text::kStarting));
        Repaint();
        auto* main = new TFrmPadrao();
        // The window deletes itself when closed, which is why no owner is kept here.
        main->setAttribute(Qt::WA_DeleteOnClose);
        FrmPadrao = main;
        MainForm = main;
        main->FStatusLive = context.StatusLive;
        main->show();
    } catch (const std::exception& e) {
        // Only remembered here; the message is shown after the splash has been hidden, so the
        // splash does not stand beside it.
        failure = QString::fromStdString(e.what());
    }
    // In every case the splash goes.
    Form_Splash = nullptr;
    hide();
    // Deletion is deferred because this method is still running on the object; hiding it first
    // makes it disappear without waiting for that.
    deleteLater();
    if (!failure.isEmpty()) ShowApplicationError(failure);
}

}  // namespace vorn::ui
