#pragma once
// The WebView2 SDK's header includes "EventToken.h" (the Windows SDK's spelling); MinGW-w64 ships
// the same declarations (EventRegistrationToken) as the lower-case <eventtoken.h>. Case matters on
// the file system the cross-build runs on, so this forwards one name to the other.
#include <eventtoken.h>
