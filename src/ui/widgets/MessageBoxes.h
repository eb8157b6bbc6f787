#pragma once
// The windows' notices and questions: message boxes that open without blocking the event loop
// (downloads, timers and the channel keep going) and delete themselves when answered.
#include <QMessageBox>
#include <functional>

namespace vorn::ui {

// Shows `text` with an OK button.
void showNotice(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::Information);

// Asks `question` with Yes and No; `onYes` runs only on Yes, `onAnswered` (when given) after
// any answer.
void askQuestion(QWidget* parent, const QString& question, std::function<void()> onYes,
                 QMessageBox::StandardButton defaultButton = QMessageBox::Yes, std::function<void()> onAnswered = {});

// Shows an error the way the application's general error handling does (nothing while the
// application is ending).
void showApplicationError(const QString& message);

}  // namespace vorn::ui
