#include "client/ClientManager.h"

#include "store/Lang.h"

namespace vorn {

int TClientManager::GetLang() { return ReadLangSetting(); }

void TClientManager::SetLang(int Index) { WriteLangSetting(Index); }

}  // namespace vorn
