#pragma once
// The splash window: shows while the launcher fetches its configuration (with a DNS fall-back)
// and while the preparation worker readies the installation, then hands over to the main window.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "common/Job.h"
#include "startup/StartupContext.h"

namespace vorn::ui {

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);

    // How the splash ends the application (its close buttons, Escape).
    std::function<void(int exitCode)> onEndApplication;
    // The pause of the DNS fall-back.
    int fallbackWaitMs = 2000;
    // Each attempt's deadline: the configuration request, then the splash picture.
    long configurationDeadlineSeconds = 15;
    long pictureDeadlineSeconds = 10;

    // The show handler: the configuration fetch with its retry, then the preparation, each a job
    // on a worker.
    void startPreparation();
    // After two failed attempts the message stays with these two buttons.
    void tryAgain();
    void closeSplash();
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    QPushButton* closeButton() const { return m_close; }
    QString statusText() const { return m_statusLabel->text(); }
    // The fetch or the preparation is under way on its worker.
    bool isWorking() const { return m_job && !m_job->isFinished(); }

signals:
    // Every text that the status line shows, in order (for observers such as tests).
    void statusChanged(const QString& text, int barWidth);
    // The installation is ready: the main window takes over (the splash then closes).
    void preparationFinished(const startup::StartupContext& context);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setStatus(const QString& text);
    // Shows the operator's picture in place of the built-in one (and without its badge).
    void showOperatorPicture(const QPixmap& picture);
    void startFetch();
    void giveUp();
    void setBarStep(int step);
    void startWorker();
    // The preparation's reports and its end (on the UI thread).
    void statusStep(const QString& text, int barStep);
    void errorStep(const std::exception& e);
    // A failure: its message in red, with "Try again" (the whole start once more) and "Close".
    void offerTryAgain(const QString& message);
    void finishStep(startup::StartupContext& context);

    QLabel* m_background = nullptr;
    QWidget* m_statusPanel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_logo = nullptr;
    QWidget* m_barArea = nullptr;
    QWidget* m_bar = nullptr;
    QWidget* m_barTrack = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_corner = nullptr;  // the small close button in the corner, always there

    std::shared_ptr<startup::StartupContext> m_context;
    std::shared_ptr<Job> m_job;  // the fetch, then the preparation
    bool m_started = false;
    bool m_dnsSwitched = false;  // at most once per start
    bool m_ending = false;
    bool m_handedOver = false;
};

}  // namespace vorn::ui
