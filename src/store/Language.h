#pragma once
// The language setting ("vorn/lang/lang.ini", [LANG] SET_LANG) and the language tables
// ("vorn/lang/eng.json", "br.json", "esp.json"): plain JSON objects of numbered message keys.
#include <string>

namespace vorn::store {

// The setting, 0 when the file, section or key is missing or not a number.
int readLanguageSetting();
// Writes the setting, keeping the rest of the INI file.
void writeLanguageSetting(int index);

// The table file for a setting value: 0 "eng.json", 1 "br.json", 2 "esp.json"; any other value
// keeps `current`.
std::string languageTableFor(int value, const std::string& current = {});

// The text of `key` in table `table` of the language folder. Raises when the table file or the
// key is missing (Chave "KEY" não encontrada no arquivo JSON).
std::string languageText(const std::string& key, const std::string& table);

// The table of the player's chosen language now ("eng.json" when the setting names none).
std::string currentLanguageTable();

// The text of a window's own label, button or step (the keys from "200" on) in the player's
// chosen language, read afresh each time. A table that lacks the key (one shipped before the key
// existed) gives the English table's text, and a key no table holds gives the key itself: a
// label is never left empty and never stops a window from opening.
std::string playerText(const std::string& key);

}  // namespace vorn::store
