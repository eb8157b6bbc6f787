/*
 * Ties window texts to one shared signal: followLanguage runs the callback once and then connects
 * it, while changeLanguage writes the setting before emitting, so callbacks run after the choice
 * is stored.
 */
#include "ui/widgets/PlayerTexts.h"

#include "store/Language.h"

namespace vorn::ui {

QString uiText(const char* key) { return QString::fromStdString(store::playerText(key)); }

LanguageEvents& LanguageEvents::instance() {
    static LanguageEvents events;
    return events;
}

void followLanguage(QObject* owner, std::function<void()> retranslate) {
    retranslate();
    QObject::connect(&LanguageEvents::instance(), &LanguageEvents::changed, owner, std::move(retranslate));
}

void changeLanguage(int index) {
    store::writeLanguageSetting(index);
    emit LanguageEvents::instance().changed();
}

}  // namespace vorn::ui
