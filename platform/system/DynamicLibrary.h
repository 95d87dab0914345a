#pragma once

namespace sys {

// dlopen and dlclose for the platform and the application: after each, the
// tracked list of loaded images (LoadedImages::shared()) is brought up to
// date, so a crash report lists exactly the images loaded at the crash and
// never reads one that is gone.
class DynamicLibrary {
public:
    // dlopen(path, flags); null on failure (dlerror() tells why).
    static void* open(const char* path, int flags);
    // dlclose(handle); 0 on success.
    static int close(void* handle);
    // Sets `function` to the library's symbol of that name (dlsym); false,
    // with `function` null, when the library has none.
    template <typename F> static bool bind(void* handle, F& function, const char* name) {
        function = reinterpret_cast<F>(symbol(handle, name));
        return function != nullptr;
    }

private:
    static void* symbol(void* handle, const char* name);
};

} // namespace sys
