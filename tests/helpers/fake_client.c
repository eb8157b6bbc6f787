/* A stand-in game client for the tests: writes its working folder and arguments, one per line,
 * to "client-args.txt" beside its own executable (the tests copy it into their temporary
 * folder), then stays until it is killed (at most 30 s), or ends at once when an argument is
 * "-quit". */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    char cwd[4096];
    char output[PATH_MAX + 32];
    ssize_t n = readlink("/proc/self/exe", output, PATH_MAX);
    if (n <= 0) return 2;
    output[n] = '\0';
    char* slash = strrchr(output, '/');
    if (!slash) return 2;
    strcpy(slash + 1, "client-args.txt");
    FILE* f = fopen(output, "w");
    if (f) {
        fprintf(f, "%s\n", getcwd(cwd, sizeof(cwd)) ? cwd : "?");
        for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
        fclose(f);
    }
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "-quit") == 0) return 0;
    for (int i = 0; i < 300; ++i) usleep(100000);
    return 0;
}
