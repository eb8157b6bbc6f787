/* A stand-in game client for the tests: writes its working folder and arguments, one per line,
 * to "client-args.txt" beside its own executable (whole: written aside, then renamed) (the tests copy it into their
 * temporary folder), then stays until it is killed (at most 30 s), or ends at once when an argument is
 * "-quit". */
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#ifndef PATH_MAX
#define PATH_MAX 4096
#endif
static int ownPath(char* out, size_t size) { return (int)GetModuleFileNameA(NULL, out, (DWORD)size); }
static char* currentFolder(char* out, size_t size) { return _getcwd(out, (int)size); }
static void nap100ms(void) { Sleep(100); }
#define SEPARATORS "\\/"
#else
#include <limits.h>
#include <unistd.h>
static int ownPath(char* out, size_t size) {
    const ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n > 0) out[n] = '\0';
    return (int)n;
}
static char* currentFolder(char* out, size_t size) { return getcwd(out, size); }
static void nap100ms(void) { usleep(100000); }
#define SEPARATORS "/"
#endif

int main(int argc, char** argv) {
    char cwd[4096];
    char output[PATH_MAX + 32];
    if (ownPath(output, PATH_MAX) <= 0) return 2;
    char* slash = NULL;
    for (char* p = output; *p; ++p)
        if (strchr(SEPARATORS, *p)) slash = p;
    if (!slash) return 2;
    strcpy(slash + 1, "client-args.txt");
    char aside[PATH_MAX + 40];
    snprintf(aside, sizeof(aside), "%s.part", output);
    FILE* f = fopen(aside, "w");
    if (f) {
        fprintf(f, "%s\n", currentFolder(cwd, sizeof(cwd)) ? cwd : "?");
        for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
        fclose(f);
#ifdef _WIN32
        MoveFileExA(aside, output, MOVEFILE_REPLACE_EXISTING);
#else
        rename(aside, output);
#endif
    }
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "-quit") == 0) return 0;
    for (int i = 0; i < 300; ++i) nap100ms();
    return 0;
}
