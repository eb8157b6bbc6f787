/* Stand-in of the GRF tool library for the tests. Its behaviour follows the update file's first
 * bytes: "FAIL" fails after a while, "SLOW" takes about a second while its progress counts, any
 * other content is appended to the main archive (created when missing). */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static atomic_int progress;

static void nap(int ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

int get_progress(void) { return atomic_load(&progress); }

int grf_merge(const char* main_path, const char* update_path) {
    atomic_store(&progress, 0);
    FILE* in = fopen(update_path, "rb");
    if (!in) return -2;
    char data[4096];
    size_t n = fread(data, 1, sizeof(data), in);
    fclose(in);
    if (n >= 4 && memcmp(data, "FAIL", 4) == 0) {
        for (int i = 1; i <= 3; ++i) {
            atomic_store(&progress, i * 10);
            nap(150);
        }
        return -1;
    }
    if (n >= 4 && memcmp(data, "SLOW", 4) == 0) {
        for (int i = 1; i <= 10; ++i) {
            atomic_store(&progress, i * 9);
            nap(100);
        }
    }
    FILE* out = fopen(main_path, "ab");
    if (!out) return -3;
    fwrite(data, 1, n, out);
    fclose(out);
    atomic_store(&progress, 100);
    return 0;
}
