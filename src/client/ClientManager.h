#pragma once
// Client control and the small system operations the windows share. Class-level operations
// only; no state between calls.
#include <string>

namespace vorn {

class TClientManager {
public:
    // The language setting of "vorn/lang/lang.ini" (0 English, 1 Brazilian Portuguese, 2 Spanish).
    static int GetLang();
    static void SetLang(int Index);
};

}  // namespace vorn
