#include "platform/data/RecentStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Equal short strings share one block; every string keeps its own text,
// whatever else took its place in the table; long strings and other kinds
// are left alone.
TEST(RecentStrings, EqualShortStringsShareOneBlockAndEveryStringKeepsItsText) {
    data::RecentStrings recent;
    fnd::Value first("Birthday"), again("Birthday");
    recent.share(first);
    recent.share(again);
    EXPECT_EQ(again.stringView().data(), first.stringView().data());

    // Enough texts to take every place in the table more than once.
    fnd::Array many;
    for (int i = 0; i < 5000; ++i) {
        many.emplace_back("n" + std::to_string(i % 2500));
        recent.share(many.back());
    }
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(many[i].asString(), "n" + std::to_string(i % 2500));
    EXPECT_EQ(first.asString(), "Birthday");

    const std::string id = "FB01D97A-04C8-43F0-A32D-A85EDE7962DC";
    fnd::Value a(id), b(id);
    recent.share(a);
    recent.share(b);
    EXPECT_NE(a.stringView().data(), b.stringView().data());
    fnd::Value notString(7);
    recent.share(notString);
    EXPECT_EQ(notString, fnd::Value(7));
}

// Making a value from text: a short one takes the block of an equal recent
// string (made either way), a long one always gets its own; the text is
// right whatever took which place.
TEST(RecentStrings, MadeValuesShareShortTextsAndKeepEveryText) {
    data::RecentStrings recent;
    fnd::Value set("Anniversary");
    recent.share(set);
    const fnd::Value made = recent.make("Anniversary");
    EXPECT_EQ(made.stringView().data(), set.stringView().data());
    EXPECT_EQ(recent.make("").stringView(), "");

    fnd::Array many;
    for (int i = 0; i < 5000; ++i)
        many.push_back(recent.make("name " + std::to_string(i % 1500)));
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(many[i].asString(), "name " + std::to_string(i % 1500));
    // Just made, still in the table.
    EXPECT_EQ(recent.make("name 499").stringView().data(), many.back().stringView().data());

    const std::string id = "FB01D97A-04C8-43F0-A32D-A85EDE7962DC";
    const fnd::Value a = recent.make(id), b = recent.make(id);
    EXPECT_EQ(a.asString(), id);
    EXPECT_NE(a.stringView().data(), b.stringView().data());
}

} // namespace
