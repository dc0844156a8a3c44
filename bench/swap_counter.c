/* LD_PRELOAD shim that counts the frames a program presents, without any hook in the program.
 *
 * It wraps SDL_GL_SwapWindow: every call is one drawn frame. A program that shows only the
 * changed regions of a frame with GLX_MESA_copy_sub_buffer, which it looks up through
 * SDL_GL_GetProcAddress, gets a wrapper of that function: the first copy after the program last
 * waited for events (SDL_WaitEventTimeout, once per frame) counts one frame, the copies of the
 * frame's other regions none. After each counted frame the running total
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
typedef void *(*GetProcFn)(const char *name);
typedef int (*WaitFn)(void *event, int timeout);
typedef void (*CopySubBufferFn)(void *display, unsigned long drawable, int x, int y, int width,
                                int height);

static SwapFn real_swap;
static GetProcFn real_get_proc;
static WaitFn real_wait;
static CopySubBufferFn real_copy_sub_buffer;
static int copied_since_wait;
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

static void *next_symbol(const char *name)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    if (symbol == NULL) {
        fprintf(stderr, "swap_counter: %s not found: %s\n", name, dlerror());
        abort();
    }
    return symbol;
}

/* POSIX guarantees the round trip between object and function pointers; ISO C has no cast for
 * it. */
#define LOOK_UP(variable, name)                      \
    do {                                             \
        if ((variable) == NULL) {                    \
            void *symbol = next_symbol(name);        \
            memcpy(&(variable), &symbol, sizeof(variable)); \
        }                                            \
    } while (0)

/* The program only ever presents from its main thread, so no locking is needed. */
void SDL_GL_SwapWindow(void *window)
{
    LOOK_UP(real_swap, "SDL_GL_SwapWindow");
    real_swap(window);
    ++swap_count;
    write_count();
}

int SDL_WaitEventTimeout(void *event, int timeout)
{
    LOOK_UP(real_wait, "SDL_WaitEventTimeout");
    copied_since_wait = 0;
    return real_wait(event, timeout);
}

static void counting_copy_sub_buffer(void *display, unsigned long drawable, int x, int y,
                                     int width, int height)
{
    real_copy_sub_buffer(display, drawable, x, y, width, height);
    if (!copied_since_wait) {
        copied_since_wait = 1;
        ++swap_count;
        write_count();
    }
}

void *SDL_GL_GetProcAddress(const char *name)
{
    LOOK_UP(real_get_proc, "SDL_GL_GetProcAddress");
    void *address = real_get_proc(name);
    if (address != NULL && strcmp(name, "glXCopySubBufferMESA") == 0) {
        memcpy(&real_copy_sub_buffer, &address, sizeof real_copy_sub_buffer);
        CopySubBufferFn wrapper = counting_copy_sub_buffer;
        memcpy(&address, &wrapper, sizeof address);
    }
    return address;
}
