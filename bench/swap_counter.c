/* LD_PRELOAD shim that counts the frames a program presents, without any hook in the program.
 *
 * It wraps SDL_GL_SwapWindow: every call is one drawn frame. After each call the running total
 * is written, as a fixed-width decimal line, at the start of the file named by
 * QM_SWAP_COUNT_FILE, so a reader can sample it at any moment. The file is created at the
 * first swap, so its absence means the wrapper never ran (for example, a statically linked SDL).
 *
 * Build: cc -shared -fPIC -O2 -o swap_counter.so swap_counter.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void (*SwapFn)(void *window);

static SwapFn real_swap;
static unsigned long long swap_count;
static int count_fd = -2; /* -2: not opened yet; -1: no file wanted or opening failed */

static void write_count(void)
{
    if (count_fd == -2) {
        const char *path = getenv("QM_SWAP_COUNT_FILE");
        count_fd = (path != NULL && path[0] != '\0')
                       ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                       : -1;
    }
    if (count_fd < 0) {
        return;
    }
    char line[32];
    int length = snprintf(line, sizeof line, "%20llu\n", swap_count);
    if (length > 0) {
        /* Same width every time, so each write replaces the previous one whole. */
        (void)pwrite(count_fd, line, (size_t)length, 0);
    }
}

/* The program only ever presents from its main thread, so no locking is needed. */
void SDL_GL_SwapWindow(void *window)
{
    if (real_swap == NULL) {
        void *symbol = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        if (symbol == NULL) {
            fprintf(stderr, "swap_counter: SDL_GL_SwapWindow not found: %s\n", dlerror());
            abort();
        }
        /* POSIX guarantees this round trip; ISO C has no cast for it. */
        memcpy(&real_swap, &symbol, sizeof real_swap);
    }
    real_swap(window);
    ++swap_count;
    write_count();
}
