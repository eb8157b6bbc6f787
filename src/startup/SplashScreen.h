#pragma once
// The splash window: shows while the launcher fetches its configuration (with a DNS fall-back)
// and while the preparation worker readies the installation, then hands over to the main window.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "startup/Preparation.h"

namespace vorn::ui {

class TForm_Splash : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Splash(QWidget* parent = nullptr);

    QLabel* Image_BG = nullptr;
    QWidget* Rectangle_Status = nullptr;
    QLabel* Label_Status = nullptr;
    QLabel* Image_LogoVorn = nullptr;
    QWidget* Layout1 = nullptr;
    QWidget* Rectangle_Bar = nullptr;
    QWidget* Rectangle_Bar_FIX = nullptr;

    // How the splash ends the application (after giving up, or after a failed preparation).
    std::function<void(int exitCode)> OnEndApplication;
    // Pauses of the DNS fall-back, of the give-up message and of the error message.
    int FallbackWaitMs = 2000;
    int GiveUpWaitMs = 3000;
    int ErrorWaitMs = 3000;

    // The show handler: the configuration fetch with its retry, then the preparation worker.
    void FormShow();
    // The steps the worker posts (all on the UI thread).
    void StatusStep(const QString& text, int barStep);
    void DownloadProgressStep(int status);
    void ErrorStep(const QString& message);
    void FinishStep(TSplashContext& context);

signals:
    // Every text that Label_Status shows, in order (for observers such as tests).
    void statusChanged(const QString& text, int barWidth);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetStatus(const QString& text);
    void SetBarStep(int step);
    void Repaint();
    void StartWorker();

    std::shared_ptr<TSplashContext> context_;
    bool started_ = false;
};

}  // namespace vorn::ui
