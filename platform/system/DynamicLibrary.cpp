#include "platform/system/DynamicLibrary.h"

#include "platform/system/LoadedImages.h"

#include <dlfcn.h>

namespace sys {

void* DynamicLibrary::open(const char* path, int flags) {
    void* handle = ::dlopen(path, flags);
    if (handle)
        LoadedImages::shared().refresh();
    return handle;
}

int DynamicLibrary::close(void* handle) {
    const int result = ::dlclose(handle);
    LoadedImages::shared().refresh();
    return result;
}

void* DynamicLibrary::symbol(void* handle, const char* name) {
    return ::dlsym(handle, name);
}

} // namespace sys
