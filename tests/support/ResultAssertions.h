#pragma once

#include "platform/foundation/Result.h"

#include <gtest/gtest.h>

namespace testsupport {

// For EXPECT_TRUE / ASSERT_TRUE: success, or a failure that shows the
// result's error.
template <typename T> testing::AssertionResult succeeded(const fnd::Result<T>& result) {
    if (result)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << result.error().domain << " " << result.error().code << ": "
                                       << result.error().localizedDescription();
}

// The error of a result that is expected to have failed; a test failure
// (and an empty error) when it succeeded.
template <typename T> fnd::Error failureOf(const fnd::Result<T>& result) {
    EXPECT_FALSE(result) << "succeeded where a failure was expected";
    return result ? fnd::Error() : result.error();
}

} // namespace testsupport
