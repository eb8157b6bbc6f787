/*
 * Builds a column of two labelled fields and a save button, and hands the two fields out through
 * accessors so that the main window can fill them. The texts are set in one language callback, not
 * at construction.
 */
#include "ui/main/LoginPanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "store/MessageKeys.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

LoginPanel::LoginPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loginPanel"));
    setStyleSheet(
        QStringLiteral("QLabel { color: white; font-weight: bold; }"
                       "QLineEdit { background: rgba(0,0,0,150); color: white; border: 1px solid #f5850d;"
                       " border-radius: 3px; padding: 4px; }"));
    auto* layout = new QVBoxLayout(this);
    auto* loginLabel = new QLabel(this);
    layout->addWidget(loginLabel);
    m_login = new QLineEdit(this);
    m_login->setObjectName(QStringLiteral("loginEdit"));
    layout->addWidget(m_login);
    auto* passwordLabel = new QLabel(this);
    layout->addWidget(passwordLabel);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("saveLoginButton"));
    layout->addWidget(m_save);
    // The labels are not members, so the callback captures their pointers; as children of the
    // panel they are deleted with it.
    followLanguage(this, [this, loginLabel, passwordLabel] {
        loginLabel->setText(uiText(store::msg::kLoginLabel));
        passwordLabel->setText(uiText(store::msg::kPasswordLabel));
        m_save->setText(uiText(store::msg::kSaveLogin));
    });
    // An explicit hide keeps the panel hidden when its parent is shown; the main window calls
    // show() in the login panel mode.
    hide();
}

}  // namespace vorn::ui
