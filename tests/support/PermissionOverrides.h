#pragma once

// Root passes over the permissions of files and folders by its capabilities
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER), not by its user: a
// test of what a missing permission does runs its code without them, so
// that the permission holds it as it holds anyone. In the test's own
// process, one thread goes without them for a while; a program it starts
// is started without them (setpriv).

#include "tests/support/TestSupport.h"

#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// While it lives, the calling thread goes without the capabilities that let
// root past permissions (it keeps them in its permitted set, and takes them
// back at the end).
class ScopedNoPermissionOverride {
public:
    ScopedNoPermissionOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct without[2] = {saved_[0], saved_[1]};
        without[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        dropped_ = ::syscall(SYS_capset, &header_, without) == 0;
    }
    ~ScopedNoPermissionOverride() {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    ScopedNoPermissionOverride(const ScopedNoPermissionOverride&) = delete;
    ScopedNoPermissionOverride& operator=(const ScopedNoPermissionOverride&) = delete;

    // Whether permissions hold for the thread now: it is not root, or it
    // went without the capabilities.
    bool held() const { return ::geteuid() != 0 || dropped_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// The command that runs `command` so that permissions hold for it: as it
// is for a user other than root; for root, through setpriv without the
// capabilities that pass over them (whatever files of this user the
// program needs, its bundle, the sanitizers' lists, stay its own).
inline std::vector<std::string> withoutPermissionOverrides(std::vector<std::string> command) {
    if (::geteuid() != 0)
        return command;
    command.insert(command.begin(),
                   {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner"});
    return command;
}

// Whether permissions hold for `program` run by withoutPermissionOverrides:
// not root, or setpriv is there and starts it so (it runs `program
// --version`).
inline bool permissionsHoldFor(const std::string& program) {
    if (::geteuid() != 0)
        return true;
    return hasProgram("setpriv") &&
           runProcess(withoutPermissionOverrides({program, "--version"})).exitCode == 0;
}

} // namespace testsupport
