/* The demo's stand-in game client on Windows: one window with a line of text, until it is closed
 * or ended, showing the arguments it was started with (the command line the launcher built). A
 * windowed program, like a game client: no console opens beside it. */
#include <windows.h>

#include <string.h>

static char g_arguments[512] = "started with:";

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0xf5, 0x85, 0x0d));
        const char* line = "Vorn demo client: the game would run here.";
        TextOutA(dc, 40, 170, line, (int)strlen(line));
        TextOutA(dc, 40, 200, g_arguments, (int)strlen(g_arguments));
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        strncat(g_arguments, " ", sizeof g_arguments - strlen(g_arguments) - 1);
        strncat(g_arguments, argv[i], sizeof g_arguments - strlen(g_arguments) - 1);
    }
    WNDCLASSW kind = {0};
    kind.lpfnWndProc = windowProcedure;
    kind.hInstance = GetModuleHandleW(NULL);
    kind.lpszClassName = L"VornDemoClient";
    kind.hbrBackground = CreateSolidBrush(RGB(0x44, 0x2a, 0x20));
    kind.hCursor = LoadCursorW(NULL, MAKEINTRESOURCEW(32512)); /* IDC_ARROW */
    RegisterClassW(&kind);
    HWND window = CreateWindowW(L"VornDemoClient", L"Vorn demo client", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 140, 120, 640,
                                400, NULL, NULL, kind.hInstance, NULL);
    if (!window) return 1;
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
