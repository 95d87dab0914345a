#pragma once

#include "kinlink/src/KLSessionTokenCachingStrategy.h"

namespace kinlink {

// Keeps nothing: a session made with it never finds a cached token.
class KLSessionTokenCachingStrategyNoOpInstance : public KLSessionTokenCachingStrategy {
public:
    void cacheTokenInformation(const fnd::Dictionary&) override {}
    // An empty dictionary.
    std::optional<fnd::Dictionary> fetchTokenInformation() override { return fnd::Dictionary{}; }
    void clearToken() override {}
    std::string description() const override { return "<KLSessionTokenCachingStrategyNoOpInstance>"; }
};

} // namespace kinlink
