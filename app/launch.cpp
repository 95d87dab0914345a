// The program as it is started: it starts the application's own executable
// (libexec/morvaines-app beside it, or libexec/morvaines-window for
// `morvaines app`; as installed, in libexec/morvaines/) with the heap in 2 MB
// pages. A run builds
// hundreds of thousands of small objects, and the kernel's fault on each
// fresh 4 KB page costs more than filling it (a tenth of the faults, a
// quarter less time at 20,000 people). glibc takes that setting only from
// the environment as a process starts, and this executable loads nothing
// but the C library, so starting once more costs next to nothing (the
// window program loads over a hundred libraries, the listing a third of them).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The application's executable `name`: in libexec/ of this executable's
// folder (the build tree), else in the folder the installation gives it
// (MORVAINES_PROGRAMS_FROM_LAUNCHER, relative to this executable's folder).
std::string applicationPath(const char* name) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string folder(self, static_cast<std::size_t>(n));
    const std::size_t slash = folder.rfind('/');
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    const std::string built = folder + "libexec/" + name;
    if (::access(built.c_str(), X_OK) == 0)
        return built;
    return folder + MORVAINES_PROGRAMS_FROM_LAUNCHER + "/" + name;
}

} // namespace

int main(int argc, char** argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // A huge-page choice of whoever started us stands.
    if (!tunables || !std::strstr(tunables, "glibc.malloc.hugetlb=")) {
        std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
        value += "glibc.malloc.hugetlb=1";
        ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
    }
    // The window's program for "app" (the first argument, as the options
    // have it), the listing's for everything else.
    const bool window = argc > 1 && std::string_view(argv[1]) == "app";
    const std::string path = applicationPath(window ? "morvaines-window" : "morvaines-app");
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "morvaines: the application could not be started (%s): %s\n", path.c_str(),
                 std::strerror(errno));
    return 127;
}
