#include "tests/support/foundation/ScopedLogCapture.h"

#include <algorithm>

namespace fnd {

ScopedLogCapture::ScopedLogCapture() { LogTestApi::add(*this); }

ScopedLogCapture::~ScopedLogCapture() { LogTestApi::remove(*this); }

std::vector<LogEntry> ScopedLogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool ScopedLogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const LogEntry& e) { return e.message.find(text) != std::string::npos; });
}

void ScopedLogCapture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void ScopedLogCapture::append(LogEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

} // namespace fnd
