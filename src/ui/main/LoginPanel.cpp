#include "ui/main/LoginPanel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vorn::ui {

LoginPanel::LoginPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loginPanel"));
    setStyleSheet(
        QStringLiteral("QLabel { color: white; font-weight: bold; }"
                       "QLineEdit { background: rgba(0,0,0,150); color: white; border: 1px solid #f5850d;"
                       " border-radius: 3px; padding: 4px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Login"), this));
    m_login = new QLineEdit(this);
    m_login->setObjectName(QStringLiteral("loginEdit"));
    layout->addWidget(m_login);
    layout->addWidget(new QLabel(QStringLiteral("Senha"), this));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    m_save = new QPushButton(QStringLiteral("Salvar"), this);
    m_save->setObjectName(QStringLiteral("saveLoginButton"));
    layout->addWidget(m_save);
    hide();
}

}  // namespace vorn::ui
