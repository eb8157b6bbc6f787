/* A stand-in for the Edge WebView2 loader (WebView2Loader.dll) for the tests under Wine, where no
 * WebView2 runtime exists. It exports the loader's one entry, CreateCoreWebView2EnvironmentWithOptions,
 * and hands out fake environment, controller, browser and settings objects that record every call the
 * launcher makes, one line each, in order. Completions come later from the event loop (a thread
 * timer), as the real runtime's do. The test drives it through the Stand-in exports below: how the
 * environment and the controller creations answer, the recorded calls, and the browser's events
 * (a navigation, a new window, a failed process). */
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <WebView2.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __declspec(dllexport)

static char g_calls[65536];
static HRESULT g_environmentResult = S_OK;
static int g_refuseEnvironmentAtOnce = 0;
static int g_controllerFailures = 0;

static void record(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (strlen(g_calls) + strlen(line) + 2 < sizeof g_calls) {
        strcat(g_calls, line);
        strcat(g_calls, "\n");
    }
}

static void utf8(const wchar_t* text, char* out, int size) {
    out[0] = 0;
    if (text) WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, NULL, NULL);
}

static LPWSTR copyText(const wchar_t* text) {
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    LPWSTR out = (LPWSTR)CoTaskMemAlloc(bytes);
    memcpy(out, text, bytes);
    return out;
}

/* Every method a fake object does not answer. */
static HRESULT STDMETHODCALLTYPE notImplemented(void* self) {
    (void)self;
    return E_NOTIMPL;
}
static ULONG STDMETHODCALLTYPE addRef(void* self) {
    (void)self;
    return 2;
}
static ULONG STDMETHODCALLTYPE release(void* self) {
    (void)self;
    return 1;
}
/* A fake's vtable: IUnknown's three slots first (every COM interface starts with them, the fakes
 * live as long as the module), then every method unanswered until the fake sets its own. */
static void fillVtbl(void* vtbl, size_t size, void* queryInterface) {
    void** slots = (void**)vtbl;
    for (size_t i = 0; i < size / sizeof(void*); ++i) slots[i] = (void*)notImplemented;
    slots[0] = queryInterface;
    slots[1] = (void*)addRef;
    slots[2] = (void*)release;
}
/* A switch's setter that records "label 0" or "label 1". */
#define RECORD_SWITCH(name, type, label)                         \
    static HRESULT STDMETHODCALLTYPE name(type* self, BOOL on) { \
        (void)self;                                              \
        record(label " %d", on);                                 \
        return S_OK;                                             \
    }
#define QUERY(name, iid)                                                         \
    static HRESULT STDMETHODCALLTYPE name(void* self, REFIID riid, void** out) { \
        if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, iid)) {          \
            *out = self;                                                         \
            return S_OK;                                                         \
        }                                                                        \
        *out = NULL;                                                             \
        return E_NOINTERFACE;                                                    \
    }

/* ---- completions, from the event loop ---- */

struct Pending {
    int kind; /* 1 environment, 2 controller */
    void* handler;
    HRESULT result;
};
static struct Pending g_pending[64];
static int g_pendingCount = 0;
static UINT_PTR g_timer = 0;

static ICoreWebView2Environment g_environment;
static ICoreWebView2Controller2 g_controller;

static void CALLBACK runPending(HWND window, UINT message, UINT_PTR id, DWORD time) {
    (void)window, (void)message, (void)time;
    KillTimer(NULL, id);
    g_timer = 0;
    struct Pending now[64];
    int count = g_pendingCount;
    memcpy(now, g_pending, sizeof(struct Pending) * (size_t)count);
    g_pendingCount = 0;
    for (int i = 0; i < count; ++i) {
        if (now[i].kind == 1) {
            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h = now[i].handler;
            h->lpVtbl->Invoke(h, now[i].result, SUCCEEDED(now[i].result) ? &g_environment : NULL);
            h->lpVtbl->Release(h);
        } else {
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h = now[i].handler;
            h->lpVtbl->Invoke(h, now[i].result,
                              SUCCEEDED(now[i].result) ? (ICoreWebView2Controller*)&g_controller : NULL);
            h->lpVtbl->Release(h);
        }
    }
}

static void later(int kind, void* handler, HRESULT result) {
    if (g_pendingCount == 64) return;
    g_pending[g_pendingCount].kind = kind;
    g_pending[g_pendingCount].handler = handler;
    g_pending[g_pendingCount].result = result;
    ++g_pendingCount;
    if (!g_timer) g_timer = SetTimer(NULL, 0, 0, runPending);
}

/* ---- settings ---- */

/* One object for the settings interfaces up to the fifth (each extends the one before). */
static ICoreWebView2Settings5Vtbl g_settingsVtbl;
static ICoreWebView2Settings5 g_settings = {&g_settingsVtbl};
static HRESULT STDMETHODCALLTYPE settingsQuery(void* self, REFIID riid, void** out) {
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_ICoreWebView2Settings) ||
        IsEqualIID(riid, &IID_ICoreWebView2Settings2) || IsEqualIID(riid, &IID_ICoreWebView2Settings3) ||
        IsEqualIID(riid, &IID_ICoreWebView2Settings4) || IsEqualIID(riid, &IID_ICoreWebView2Settings5)) {
        *out = self;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}
RECORD_SWITCH(putContextMenus, ICoreWebView2Settings, "context-menus")
RECORD_SWITCH(putDevTools, ICoreWebView2Settings, "dev-tools")
RECORD_SWITCH(putStatusBar, ICoreWebView2Settings, "status-bar")
RECORD_SWITCH(putZoom, ICoreWebView2Settings, "zoom")
RECORD_SWITCH(putAcceleratorKeys, ICoreWebView2Settings5, "browser-keys")
RECORD_SWITCH(putPinchZoom, ICoreWebView2Settings5, "pinch-zoom")

/* ---- the browser ---- */

static ICoreWebView2Vtbl g_webViewVtbl;
static ICoreWebView2 g_webView = {&g_webViewVtbl};
static ICoreWebView2NavigationStartingEventHandler* g_navigationStarting = NULL;
static ICoreWebView2NavigationStartingEventHandler* g_frameNavigationStarting = NULL;
static ICoreWebView2NewWindowRequestedEventHandler* g_newWindowRequested = NULL;
static ICoreWebView2ProcessFailedEventHandler* g_processFailed = NULL;
static ICoreWebView2NavigationCompletedEventHandler* g_navigationCompleted = NULL;
QUERY(webViewQuery, &IID_ICoreWebView2)
static HRESULT STDMETHODCALLTYPE getSettings(ICoreWebView2* self, ICoreWebView2Settings** out) {
    (void)self;
    *out = (ICoreWebView2Settings*)&g_settings;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2* self, LPCWSTR uri) {
    (void)self;
    char text[2048];
    utf8(uri, text, sizeof text);
    record("navigate %s", text);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigateToString(ICoreWebView2* self, LPCWSTR html) {
    (void)self;
    char text[8192];
    utf8(html, text, sizeof text);
    record("navigate-string %s", text);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE reload(ICoreWebView2* self) {
    (void)self;
    record("reload");
    return S_OK;
}
#define ADD_HANDLER(name, type, slot, label)                                                                   \
    static HRESULT STDMETHODCALLTYPE name(ICoreWebView2* self, type* handler, EventRegistrationToken* token) { \
        (void)self;                                                                                            \
        handler->lpVtbl->AddRef(handler);                                                                      \
        slot = handler;                                                                                        \
        token->value = 1;                                                                                      \
        record("handler %s", label);                                                                           \
        return S_OK;                                                                                           \
    }
ADD_HANDLER(addNavigationStarting, ICoreWebView2NavigationStartingEventHandler, g_navigationStarting, "navigation")
ADD_HANDLER(addFrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, g_frameNavigationStarting,
            "frame-navigation")
ADD_HANDLER(addNewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, g_newWindowRequested, "new-window")
ADD_HANDLER(addProcessFailed, ICoreWebView2ProcessFailedEventHandler, g_processFailed, "process-failed")
ADD_HANDLER(addNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, g_navigationCompleted,
            "navigation-completed")

/* ---- the controller ---- */

static ICoreWebView2Controller2Vtbl g_controllerVtbl;
static HRESULT STDMETHODCALLTYPE controllerQuery(void* self, REFIID riid, void** out) {
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_ICoreWebView2Controller) ||
        IsEqualIID(riid, &IID_ICoreWebView2Controller2)) {
        *out = self;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}
RECORD_SWITCH(putIsVisible, ICoreWebView2Controller2, "visible")
static HRESULT STDMETHODCALLTYPE putBounds(ICoreWebView2Controller2* self, RECT bounds) {
    (void)self;
    record("bounds %ldx%ld", bounds.right - bounds.left, bounds.bottom - bounds.top);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE notifyParentMoved(ICoreWebView2Controller2* self) {
    (void)self;
    record("parent-moved");
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE closeController(ICoreWebView2Controller2* self) {
    (void)self;
    record("close");
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE getCoreWebView2(ICoreWebView2Controller2* self, ICoreWebView2** out) {
    (void)self;
    *out = &g_webView;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE putBackground(ICoreWebView2Controller2* self, COREWEBVIEW2_COLOR color) {
    (void)self;
    record("background %d,%d,%d,%d", color.A, color.R, color.G, color.B);
    return S_OK;
}
static ICoreWebView2Controller2 g_controller = {&g_controllerVtbl};

/* ---- the environment ---- */

static ICoreWebView2EnvironmentVtbl g_environmentVtbl;
static ICoreWebView2Environment g_environment = {&g_environmentVtbl};
QUERY(environmentQuery, &IID_ICoreWebView2Environment)
static HRESULT STDMETHODCALLTYPE createController(ICoreWebView2Environment* self, HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    (void)self;
    const int failing = g_controllerFailures > 0;
    if (failing) --g_controllerFailures;
    record("controller %s%s", IsWindow(parent) ? "window" : "no-window", failing ? " failed" : "");
    handler->lpVtbl->AddRef(handler);
    later(2, handler, failing ? E_FAIL : S_OK);
    return S_OK;
}

static void prepare(void) {
    static int ready = 0;
    if (ready) return;
    ready = 1;
    fillVtbl(&g_settingsVtbl, sizeof g_settingsVtbl, (void*)settingsQuery);
    g_settingsVtbl.put_AreDefaultContextMenusEnabled = (void*)putContextMenus;
    g_settingsVtbl.put_AreDevToolsEnabled = (void*)putDevTools;
    g_settingsVtbl.put_IsStatusBarEnabled = (void*)putStatusBar;
    g_settingsVtbl.put_IsZoomControlEnabled = (void*)putZoom;
    g_settingsVtbl.put_AreBrowserAcceleratorKeysEnabled = putAcceleratorKeys;
    g_settingsVtbl.put_IsPinchZoomEnabled = putPinchZoom;

    fillVtbl(&g_webViewVtbl, sizeof g_webViewVtbl, (void*)webViewQuery);
    g_webViewVtbl.get_Settings = getSettings;
    g_webViewVtbl.Navigate = navigate;
    g_webViewVtbl.Reload = reload;
    g_webViewVtbl.add_NavigationStarting = addNavigationStarting;
    g_webViewVtbl.add_FrameNavigationStarting = addFrameNavigationStarting;
    g_webViewVtbl.add_NewWindowRequested = addNewWindowRequested;
    g_webViewVtbl.add_ProcessFailed = addProcessFailed;
    g_webViewVtbl.add_NavigationCompleted = addNavigationCompleted;
    g_webViewVtbl.NavigateToString = navigateToString;

    fillVtbl(&g_controllerVtbl, sizeof g_controllerVtbl, (void*)controllerQuery);
    g_controllerVtbl.put_IsVisible = putIsVisible;
    g_controllerVtbl.put_Bounds = putBounds;
    g_controllerVtbl.NotifyParentWindowPositionChanged = notifyParentMoved;
    g_controllerVtbl.Close = closeController;
    g_controllerVtbl.get_CoreWebView2 = getCoreWebView2;
    g_controllerVtbl.put_DefaultBackgroundColor = putBackground;

    fillVtbl(&g_environmentVtbl, sizeof g_environmentVtbl, (void*)environmentQuery);
    g_environmentVtbl.CreateCoreWebView2Controller = createController;
}

/* ---- the loader's entry ---- */

EXPORT HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    (void)options;
    prepare();
    char folder[2048];
    utf8(userDataFolder, folder, sizeof folder);
    record("environment browser=%s user-data=%s", browserFolder ? "given" : "installed", folder);
    if (g_refuseEnvironmentAtOnce && FAILED(g_environmentResult)) return g_environmentResult;
    handler->lpVtbl->AddRef(handler);
    later(1, handler, g_environmentResult);
    return S_OK;
}

/* ---- what the tests drive ---- */

/* How the next creations answer: the environment's result (and whether a failure comes from the
 * call itself rather than its completion), and how many controller creations fail first. */
EXPORT void StandInSetup(HRESULT environmentResult, int refuseAtOnce, int controllerFailures) {
    g_environmentResult = environmentResult;
    g_refuseEnvironmentAtOnce = refuseAtOnce;
    g_controllerFailures = controllerFailures;
    g_calls[0] = 0;
}

EXPORT const char* StandInCalls(void) { return g_calls; }

/* A navigation of the page (or of a frame when mainFrame is 0): 1 when the launcher cancelled it. */
EXPORT int StandInNavigate(const wchar_t* uri, int userInitiated, int mainFrame);

static ICoreWebView2NavigationStartingEventArgsVtbl g_navigationArgsVtbl;
static ICoreWebView2NavigationStartingEventArgs g_navigationArgs = {&g_navigationArgsVtbl};
static const wchar_t* g_argsUri = L"";
static int g_argsUserInitiated = 0;
static int g_cancelled = 0;
QUERY(navigationArgsQuery, &IID_ICoreWebView2NavigationStartingEventArgs)
static HRESULT STDMETHODCALLTYPE argsUri(void* self, LPWSTR* out) {
    (void)self;
    *out = copyText(g_argsUri);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE argsUserInitiated(ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) {
    (void)self;
    *out = g_argsUserInitiated;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE argsCancel(ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
    (void)self;
    g_cancelled = cancel;
    return S_OK;
}

EXPORT int StandInNavigate(const wchar_t* uri, int userInitiated, int mainFrame) {
    fillVtbl(&g_navigationArgsVtbl, sizeof g_navigationArgsVtbl, (void*)navigationArgsQuery);
    g_navigationArgsVtbl.get_Uri = (void*)argsUri;
    g_navigationArgsVtbl.get_IsUserInitiated = argsUserInitiated;
    g_navigationArgsVtbl.put_Cancel = argsCancel;
    g_argsUri = uri;
    g_argsUserInitiated = userInitiated;
    g_cancelled = 0;
    ICoreWebView2NavigationStartingEventHandler* h = mainFrame ? g_navigationStarting : g_frameNavigationStarting;
    if (!h) return -1;
    h->lpVtbl->Invoke(h, &g_webView, &g_navigationArgs);
    return g_cancelled;
}

static ICoreWebView2NewWindowRequestedEventArgsVtbl g_newWindowArgsVtbl;
static ICoreWebView2NewWindowRequestedEventArgs g_newWindowArgs = {&g_newWindowArgsVtbl};
static int g_handled = 0;
QUERY(newWindowArgsQuery, &IID_ICoreWebView2NewWindowRequestedEventArgs)
static HRESULT STDMETHODCALLTYPE newWindowHandled(ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) {
    (void)self;
    g_handled = handled;
    return S_OK;
}

/* A page asks for a new window: 1 when the launcher handled it (no window of the browser's own). */
EXPORT int StandInNewWindow(const wchar_t* uri) {
    fillVtbl(&g_newWindowArgsVtbl, sizeof g_newWindowArgsVtbl, (void*)newWindowArgsQuery);
    g_newWindowArgsVtbl.get_Uri = (void*)argsUri;
    g_newWindowArgsVtbl.put_Handled = newWindowHandled;
    g_argsUri = uri;
    g_handled = 0;
    if (!g_newWindowRequested) return -1;
    g_newWindowRequested->lpVtbl->Invoke(g_newWindowRequested, &g_webView, &g_newWindowArgs);
    return g_handled;
}

static ICoreWebView2ProcessFailedEventArgsVtbl g_processArgsVtbl;
static ICoreWebView2ProcessFailedEventArgs g_processArgs = {&g_processArgsVtbl};
static COREWEBVIEW2_PROCESS_FAILED_KIND g_kind;
QUERY(processArgsQuery, &IID_ICoreWebView2ProcessFailedEventArgs)
static HRESULT STDMETHODCALLTYPE processKind(ICoreWebView2ProcessFailedEventArgs* self,
                                             COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
    (void)self;
    *out = g_kind;
    return S_OK;
}

/* One of the browser's processes failed (a COREWEBVIEW2_PROCESS_FAILED_KIND). */
EXPORT int StandInFailProcess(int kind) {
    fillVtbl(&g_processArgsVtbl, sizeof g_processArgsVtbl, (void*)processArgsQuery);
    g_processArgsVtbl.get_ProcessFailedKind = processKind;
    g_kind = (COREWEBVIEW2_PROCESS_FAILED_KIND)kind;
    if (!g_processFailed) return -1;
    g_processFailed->lpVtbl->Invoke(g_processFailed, &g_webView, &g_processArgs);
    return 0;
}

static ICoreWebView2NavigationCompletedEventArgsVtbl g_completedArgsVtbl;
static ICoreWebView2NavigationCompletedEventArgs g_completedArgs = {&g_completedArgsVtbl};
static BOOL g_success = TRUE;
QUERY(completedArgsQuery, &IID_ICoreWebView2NavigationCompletedEventArgs)
static HRESULT STDMETHODCALLTYPE completedSuccess(ICoreWebView2NavigationCompletedEventArgs* self, BOOL* out) {
    (void)self;
    *out = g_success;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE completedStatus(ICoreWebView2NavigationCompletedEventArgs* self,
                                                 COREWEBVIEW2_WEB_ERROR_STATUS* out) {
    (void)self;
    *out = g_success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
    return S_OK;
}

/* The page's navigation ended, with success or (0) as a server that cannot be reached. */
EXPORT int StandInCompleteNavigation(int success) {
    fillVtbl(&g_completedArgsVtbl, sizeof g_completedArgsVtbl, (void*)completedArgsQuery);
    g_completedArgsVtbl.get_IsSuccess = completedSuccess;
    g_completedArgsVtbl.get_WebErrorStatus = completedStatus;
    g_success = success;
    if (!g_navigationCompleted) return -1;
    g_navigationCompleted->lpVtbl->Invoke(g_navigationCompleted, &g_webView, &g_completedArgs);
    return 0;
}
