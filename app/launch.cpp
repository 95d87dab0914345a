// The program as it is started: it starts the application's own executable
// (libexec/morvaines-app beside it) with the heap in 2 MB pages. A run builds
// hundreds of thousands of small objects, and the kernel's fault on each
// fresh 4 KB page costs more than filling it (a tenth of the faults, a
// quarter less time at 20,000 people). glibc takes that setting only from
// the environment as a process starts, and this executable loads nothing
// but the C library, so starting once more costs next to nothing (the
// application itself loads over a hundred libraries).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The application's executable: libexec/morvaines-app in this executable's folder.
std::string applicationPath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string path(self, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    return path + "libexec/morvaines-app";
}

} // namespace

int main(int, char** argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // A huge-page choice of whoever started us stands.
    if (!tunables || !std::strstr(tunables, "glibc.malloc.hugetlb=")) {
        std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
        value += "glibc.malloc.hugetlb=1";
        ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
    }
    const std::string path = applicationPath();
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "morvaines: the application could not be started (%s): %s\n", path.c_str(),
                 std::strerror(errno));
    return 127;
}
