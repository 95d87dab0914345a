#include "platform/foundation/TypeName.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <typeinfo>

namespace {

struct LocalFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Caught exceptions are named by their dynamic type, readable.
TEST(TypeNameTest, NamesTheDynamicTypeReadably) {
    try {
        throw LocalFault("disk full");
    } catch (const std::exception& e) {
        EXPECT_EQ(fnd::demangledTypeName(typeid(e)), "(anonymous namespace)::LocalFault");
    }
    EXPECT_EQ(fnd::demangledTypeName(typeid(std::out_of_range)), "std::out_of_range");
    EXPECT_EQ(fnd::demangledTypeName(typeid(int)), "int");
}

} // namespace
