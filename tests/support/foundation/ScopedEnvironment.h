#pragma once

#include "platform/foundation/Environment.h"

#include <memory>

namespace fnd {

// Replaces the environment for a scope and restores it afterwards.
// (Test support: the program never links it.)
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(Environment env);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::shared_ptr<const Environment> saved_;
};

} // namespace fnd
