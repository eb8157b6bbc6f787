/*
 * Builds every message box through one helper, which returns it unopened so that the caller can
 * still set the default button and connect the answer. Opening returns at once, so whatever
 * depends on the answer has to sit in the callbacks.
 */
#include "ui/widgets/MessageBoxes.h"

#include <QApplication>
#include <QPushButton>

#include "store/MessageKeys.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace {

QMessageBox* openBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                     QMessageBox::StandardButtons buttons) {
    auto* box = new QMessageBox(icon, QStringLiteral("Vorn Patcher"), text, buttons, parent);
    // The box frees itself on closing, so callers must not keep the pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons speak the player's language too.
    const std::pair<QMessageBox::StandardButton, const char*> names[] = {
        {QMessageBox::Yes, store::msg::kYes}, {QMessageBox::No, store::msg::kNo}, {QMessageBox::Ok, store::msg::kOk}};
    // button() gives null for a button the box was not asked to have, so one table serves all
    // boxes.
    for (const auto& [button, key] : names)
        if (QAbstractButton* b = box->button(button)) b->setText(uiText(key));
    return box;
}

}  // namespace

void showApplicationError(const QString& message) {
    // No widget may be created once the application object is being destroyed.
    if (QCoreApplication::closingDown()) return;
    // Opened, not run: the UI thread never waits in a loop of its own for the player's answer.
    openBox(QApplication::activeWindow(), QMessageBox::Critical, message, QMessageBox::Ok)->open();
}

void showNotice(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    openBox(parent, icon, text, QMessageBox::Ok)->open();
}

void askQuestion(QWidget* parent, const QString& question, std::function<void()> onYes,
                 QMessageBox::StandardButton defaultButton, std::function<void()> onAnswered) {
    QMessageBox* box = openBox(parent, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(defaultButton);
    QObject::connect(box, &QMessageBox::finished, box,
                     [onYes = std::move(onYes), onAnswered = std::move(onAnswered)](int result) {
                         // onAnswered runs first, before onYes, and may be empty; onYes must be
                         // callable, as it is not checked.
                         if (onAnswered) onAnswered();
                         if (result == QMessageBox::Yes) onYes();
                     });
    box->open();
}

}  // namespace vorn::ui
