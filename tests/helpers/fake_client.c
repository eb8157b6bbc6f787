/* A stand-in game client for the tests: writes its working folder and arguments, one per line,
 * to "client-args.txt" in its working folder, then stays until it is killed (at most 30 s), or
 * ends at once when an argument is "-quit". */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    char cwd[4096];
    FILE* f = fopen("client-args.txt", "w");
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
