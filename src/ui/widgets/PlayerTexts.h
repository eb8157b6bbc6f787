#pragma once
// The windows' own texts in the player's language, and the language change that reaches every
// open window at once: each window names its texts in one retranslate function, run when it is
// built and again whenever the player picks another language.
#include <QObject>
#include <QString>
#include <functional>

namespace vorn::ui {

// playerText() as a QString.
QString uiText(const char* key);

// Runs `retranslate` now and after every language change, for as long as `owner` lives.
void followLanguage(QObject* owner, std::function<void()> retranslate);

// Stores the player's choice (0 English, 1 Brazilian Portuguese, 2 Spanish) and retranslates
// every open window.
void changeLanguage(int index);

// The hub that carries the change to the windows.
class LanguageEvents : public QObject {
    Q_OBJECT
public:
    static LanguageEvents& instance();
signals:
    void changed();
};

}  // namespace vorn::ui
