/* A stand-in game client for the tests: writes its working folder and arguments, one per line, in
 * UTF-8, to "client-args.txt" beside its own executable (whole: written aside, then renamed) (the
 * tests copy it into their temporary folder), then stays until it is killed (at most 30 s), or ends
 * at once when an argument is "-quit". On Windows it reads its path, folder and arguments through
 * the wide-character calls, so a folder named in any script arrives as it is. */
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <stdlib.h>

/* The wide text as UTF-8, in a buffer the caller frees. */
static char* utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char* out = (char*)malloc(size > 0 ? (size_t)size : 1);
    if (!out) return NULL;
    if (size <= 0 || !WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, NULL, NULL)) out[0] = '\0';
    return out;
}

int main(void) {
    wchar_t output[32768];
    const DWORD n = GetModuleFileNameW(NULL, output, 32768 - 32);
    if (n == 0 || n >= 32768 - 32) return 2;
    wchar_t* slash = NULL;
    for (wchar_t* p = output; *p; ++p)
        if (*p == L'\\' || *p == L'/') slash = p;
    if (!slash) return 2;
    wcscpy(slash + 1, L"client-args.txt");
    wchar_t aside[32768 + 8];
    _snwprintf(aside, sizeof(aside) / sizeof(aside[0]), L"%ls.part", output);

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;
    FILE* f = _wfopen(aside, L"wb");
    if (f) {
        wchar_t cwd[32768];
        const DWORD c = GetCurrentDirectoryW(32768, cwd);
        char* folder = utf8(c > 0 && c < 32768 ? cwd : L"?");
        fprintf(f, "%s\n", folder ? folder : "?");
        free(folder);
        for (int i = 1; i < argc; ++i) {
            char* arg = utf8(argv[i]);
            fprintf(f, "%s\n", arg ? arg : "");
            free(arg);
        }
        fclose(f);
        MoveFileExW(aside, output, MOVEFILE_REPLACE_EXISTING);
    }
    for (int i = 1; i < argc; ++i)
        if (wcscmp(argv[i], L"-quit") == 0) return 0;
    for (int i = 0; i < 300; ++i) Sleep(100);
    return 0;
}

#else
#include <limits.h>
#include <unistd.h>

int main(int argc, char** argv) {
    char cwd[4096];
    char output[PATH_MAX + 32];
    const ssize_t n = readlink("/proc/self/exe", output, PATH_MAX - 1);
    if (n <= 0) return 2;
    output[n] = '\0';
    char* slash = strrchr(output, '/');
    if (!slash) return 2;
    strcpy(slash + 1, "client-args.txt");
    char aside[PATH_MAX + 40];
    snprintf(aside, sizeof(aside), "%s.part", output);
    FILE* f = fopen(aside, "w");
    if (f) {
        fprintf(f, "%s\n", getcwd(cwd, sizeof(cwd)) ? cwd : "?");
        for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
        fclose(f);
        rename(aside, output);
    }
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "-quit") == 0) return 0;
    for (int i = 0; i < 300; ++i) usleep(100000);
    return 0;
}
#endif
