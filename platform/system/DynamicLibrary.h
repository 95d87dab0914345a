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
};

} // namespace sys
