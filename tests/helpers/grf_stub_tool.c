/* Stand-in of the GRF tool program for the tests: "vorngrf -merge MAIN UPDATE" appends the
 * update to the main archive, unless the update holds "NOCHANGE"; an update holding "FAILTOOL"
 * is appended and then the program fails, as one that ran out of disk space would. An update
 * holding "SLOWTOOL" first writes the program's process id to MAIN.pid and waits 30 seconds. */
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#include <process.h>
#define getpid _getpid
#define pause30() Sleep(30000)
#else
#include <unistd.h>
#define pause30() sleep(30)
#endif

int main(int argc, char** argv) {
    if (argc != 4 || strcmp(argv[1], "-merge") != 0) return 2;
    FILE* in = fopen(argv[3], "rb");
    if (!in) return 3;
    char data[4096];
    size_t n = fread(data, 1, sizeof(data), in);
    fclose(in);
    if (n >= 8 && memcmp(data, "NOCHANGE", 8) == 0) return 0;
    if (n >= 8 && memcmp(data, "SLOWTOOL", 8) == 0) {
        char name[4096];
        snprintf(name, sizeof(name), "%s.pid", argv[2]);
        FILE* pid = fopen(name, "w");
        if (!pid) return 5;
        fprintf(pid, "%d\n", (int)getpid());
        fclose(pid);
        pause30();
    }
    FILE* out = fopen(argv[2], "ab");
    if (!out) return 4;
    fwrite(data, 1, n, out);
    fclose(out);
    if (n >= 8 && memcmp(data, "FAILTOOL", 8) == 0) return 1;
    return 0;
}
