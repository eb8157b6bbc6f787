#pragma once
// The login panel of clients that take their account on the command line: "Login", the account
// field, "Senha", the masked password field and "Salvar" (the pair is saved after a start).
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace vorn::ui {

class LoginPanel : public QWidget {
    Q_OBJECT
public:
    explicit LoginPanel(QWidget* parent = nullptr);
    QLineEdit* loginEdit() const { return m_login; }
    QLineEdit* passwordEdit() const { return m_password; }

private:
    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace vorn::ui
