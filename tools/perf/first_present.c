// Preloaded into the game by measure.py: at the first presented frame, writes
// the monotonic time (seconds) to $QB_FIRST_PRESENT_FILE; after every present,
// the number of presents so far to $QB_PRESENT_COUNT_FILE. Nothing else changes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int done;
static long presents;

static void note(void) {
    ++presents;
    const char* count_path = getenv("QB_PRESENT_COUNT_FILE");
    FILE* c = count_path ? fopen(count_path, "w") : NULL;
    if (c) {
        fprintf(c, "%ld\n", presents);
        fclose(c);
    }
    if (done) return;
    done = 1;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const char* path = getenv("QB_FIRST_PRESENT_FILE");
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f) {
        fprintf(f, "%.6f\n", ts.tv_sec + ts.tv_nsec / 1e9);
        fclose(f);
    }
}

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Rect SDL_Rect;

int SDL_UpdateWindowSurface(SDL_Window* w) {
    static int (*real)(SDL_Window*);
    if (!real) real = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    const int rc = real(w);
    note();
    return rc;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* w, const SDL_Rect* rects, int n) {
    static int (*real)(SDL_Window*, const SDL_Rect*, int);
    if (!real)
        real = (int (*)(SDL_Window*, const SDL_Rect*, int))dlsym(RTLD_NEXT,
                                                                 "SDL_UpdateWindowSurfaceRects");
    const int rc = real(w, rects, n);
    note();
    return rc;
}
