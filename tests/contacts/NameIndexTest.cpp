/*
 * Checks NameIndex search against people whose names are chosen to be hard to tell apart. The
 * first test adds a dozen people one by one, calls finish, and compares search for every prefix of
 * every search key with a brute-force answer worked out from the people's own keys. The second
 * test makes 9000 people and checks that build on one to four threads gives the same size and the
 * same results for a fixed set of queries as an index filled by add and finish.
 */
#include "platform/contacts/NameIndex.h"

#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace contacts;

namespace {

// Declared here because the first test uses it before its definition at the end of the namespace.
void expectEveryPrefixFindsItsPeople(const NameIndex& index, const std::vector<Person>& people);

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
        // An empty string means no name at all, not an empty one: {"", "Abcdefg"} gives a person
        // with only a last name.
        person.setFirstName(*first ? std::optional<std::string>(first) : std::nullopt);
        person.setLastName(*last ? std::optional<std::string>(last) : std::nullopt);
        // The first argument is the record ID that search returns; it is unique because id counts
        // up from 1.
        person.setLocation(id++, 1);
        index.add(person);
        people.push_back(person);
    }
    // Called once, after the last add and before any search, in both tests.
    index.finish();
    expectEveryPrefixFindsItsPeople(index, people);
}

// Built on several threads, each folding and sorting a share of the people,
// the index finds what one built on one thread finds, whatever the shares
// (one, two, an odd number; shares of unequal size).
TEST(NameIndexTest, AnIndexBuiltOnSeveralThreadsFindsTheSame) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    const char* firsts[] = {"Alexandra", "Alex", "Ålex", "Žofie", "Zofie", "Bartholomew", "Anna", ""};
    const char* lasts[] = {"Novák", "Novak", "Nowak", "Abcdefgh", "Ng", "Nguyen", ""};
    std::vector<Person> people;
    std::vector<std::shared_ptr<const Person>> shared;
    RecordID id = 1;
    // First names repeat every 8 people, last names change every 8 and repeat every 56, and the
    // suffix i % 97 tells first names apart: i = 10 gives firsts[2] and lasts[1], so "Ålex10"
    // "Novak". An empty first name gets no suffix and stays absent.
    for (int i = 0; i < 9000; ++i) {
        Person person;
        const char* first = firsts[i % 8];
        const char* last = lasts[(i / 8) % 7];
        person.setFirstName(*first ? std::optional<std::string>(first + std::to_string(i % 97))
                                   : std::nullopt);
        person.setLastName(*last ? std::optional<std::string>(last) : std::nullopt);
        person.setLocation(id++, 1);
        people.push_back(person);
        shared.push_back(std::make_shared<const Person>(person));
    }
    NameIndex one;
    for (const Person& person : people)
        one.add(person);
    one.finish();
    // One thread and several, both even and odd counts.
    for (const unsigned threads : {1u, 2u, 3u, 4u}) {
        NameIndex built;
        built.build(shared, threads);
        EXPECT_EQ(built.size(), one.size()) << threads;
        for (const char* query :
             {"a", "al", "alex", "ålex1", "alexandra 1 nov", "novak", "nowak alex", "zofie", "z", "ng",
              "nguyen bart", "abcdefgh", "anna9", "x", "novák alexandra9"})
            EXPECT_EQ(built.search(query), one.search(query)) << threads << " threads, " << query;
    }
}

// For each prefix, the expected IDs are those of people with any key starting with the folded
// prefix, each listed once and sorted ascending.
void expectEveryPrefixFindsItsPeople(const NameIndex& index, const std::vector<Person>& people) {
    for (const Person& person : people)
        for (const std::string& key : person.searchKeys())
            for (std::size_t length = 1; length <= key.size(); ++length) {
                // substr counts bytes, so a prefix may end inside a multi-byte letter.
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
