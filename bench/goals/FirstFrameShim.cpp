// Ends a window program at its first frame: preloaded (LD_PRELOAD) into an
// SDL2 program, it lets the first present of a window's pixels through and
// then ends the process at once, so the time from starting the program to
// its end is the time to its first picture on the screen. The same for the
// application's window and for a bare SDL2 window, so the two compare.
#include <dlfcn.h>
#include <unistd.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Rect;

namespace {

template <typename F> F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static const auto real = next<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int status = real ? real(window) : -1;
    ::_exit(status == 0 ? 0 : 3);
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static const auto real = next<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int status = real ? real(window, rects, count) : -1;
    ::_exit(status == 0 ? 0 : 3);
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static const auto real = next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    if (real)
        real(renderer);
    ::_exit(real ? 0 : 3);
}

} // extern "C"
