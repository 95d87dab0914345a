#include "tests/support/foundation/ScopedEnvironment.h"

namespace fnd {

ScopedEnvironment::ScopedEnvironment(Environment env) : saved_(environment()) {
    setEnvironment(std::move(env));
}

ScopedEnvironment::~ScopedEnvironment() {
    setEnvironment(*saved_);
}

} // namespace fnd
