#include "platform/contacts/NameIndex.h"

#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace contacts;

namespace {

// Names that share long beginnings, differ only past their eighth byte or
// in length, and carry diacritics: every prefix of every key finds exactly
// the people one of whose keys begins with it.
TEST(NameIndexTest, SearchFindsEveryPersonWhoseKeyBeginsWithTheQuery) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    const std::pair<const char*, const char*> names[] = {
        {"Alexandra", "Novakova"},
        {"Alexandr", "Novak"},
        {"Alexandrina", "Nováková"},
        {"Alex", "Novakovic"},
        {"Ålex", "Nowak"},
        {"Alexandra", "Novakova-Smith"},
        {"Bartholomew", "Ng"},
        {"Bartholomeus", "Nguyen"},
        {"Žofie", "Abcdefgh"},
        {"Zofie", "Abcdefghi"},
        {"", "Abcdefg"},
        {"Abcdefgh", ""},
    };
    std::vector<Person> people;
    NameIndex index;
    RecordID id = 1;
    for (const auto& [first, last] : names) {
        Person person;
        person.setFirstName(*first ? std::optional<std::string>(first) : std::nullopt);
        person.setLastName(*last ? std::optional<std::string>(last) : std::nullopt);
        person.setLocation(id++, 1);
        index.add(person);
        people.push_back(person);
    }
    index.finish();
    for (const Person& person : people)
        for (const std::string& key : person.searchKeys())
            for (std::size_t length = 1; length <= key.size(); ++length) {
                const std::string query = key.substr(0, length);
                const std::string folded = NameIndex::fold(query); // without a trailing space
                std::vector<RecordID> expected;
                for (const Person& other : people)
                    for (const std::string& otherKey : other.searchKeys())
                        if (otherKey.compare(0, folded.size(), folded) == 0) {
                            expected.push_back(other.recordID());
                            break;
                        }
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(index.search(query), expected) << query;
            }
}

} // namespace
