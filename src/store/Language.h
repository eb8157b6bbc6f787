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
//
// The setting and every table are read once and kept while their files are unchanged (a
// language change, or an update that brings a new table, is read at the next lookup): one lookup
// for every text of the program.
std::string languageText(const std::string& key, const std::string& table);

// The table of the player's chosen language now ("eng.json" when the setting names none).
std::string currentLanguageTable();

// The text of `key` in `table` for showing: a table that lacks the key (one shipped before the
// key existed, or a damaged translation) gives the English table's text, noted once in the event
// log, and a key no table holds gives the key itself. A text is never empty and never stops a
// window or a run.
std::string textOf(const std::string& key, const std::string& table);

// textOf in the player's chosen language.
std::string playerText(const std::string& key);

}  // namespace vorn::store
