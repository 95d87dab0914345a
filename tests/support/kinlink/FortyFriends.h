#pragma once

#include "platform/foundation/Value.h"

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// A Kinlink user's forty friends and the people of the user's Contacts some
// of them match: five by name and birthday, one by last name and birthday
// alone ("Pavla" for "Petra"), one whose name holds SQL and LIKE characters,
// one whose id holds "/", one birthday without a year, one that does not
// read, and thirty-one that match no one.
struct FortyFriends {
    static constexpr const char* kSqlName = "x' OR 1=1 --";
    static constexpr const char* kLikeName = "%_\\";
    static constexpr const char* kSlashID = "../2002/x";
    static constexpr const char* kNoYearID = "1013";
    static constexpr const char* kUnreadID = "1014";
    static constexpr const char* kSqlID = "1011";
    static constexpr const char* kByBirthdayID = "1010";

    struct Person {
        std::string first, last;
        int birthday = 0;     // YYYYMMDD
        std::string friendID; // the friend who matches them
    };
    std::vector<Person> people;
    fnd::Array friends;

    static fnd::Value entry(const std::string& id, const std::string& first, const std::string& last,
                            const std::string& birthday = {}) {
        fnd::Dictionary e{
            {"id", id}, {"first_name", first}, {"last_name", last}, {"name", first + " " + last}};
        if (!birthday.empty())
            e.set("birthday", birthday);
        return fnd::Value(e);
    }

    static FortyFriends make() {
        FortyFriends home;
        const char* names[][2] = {{"Anna", "Kovarova"},
                                  {"Boris", "Novak"},
                                  {"Cyril", "Dvorak"},
                                  {"Dana", "Mala"},
                                  {"Emil", "Cerny"}};
        for (int i = 0; i < 5; ++i) {
            const std::string id = std::to_string(1001 + i);
            home.people.push_back({names[i][0], names[i][1], 19800101 + 100 * i + i, id});
            char birthday[32];
            std::snprintf(birthday, sizeof birthday, "%02d/%02d/1980", 1 + i, 1 + i);
            home.friends.push_back(entry(id, names[i][0], names[i][1], birthday));
        }
        // Another first name, the same last name and birthday.
        home.people.push_back({"Petra", "Horakova", 19850302, kByBirthdayID});
        home.friends.push_back(entry(kByBirthdayID, "Pavla", "Horakova", "03/02"));
        home.friends.push_back(entry(kSqlID, kSqlName, kLikeName, "07/07/1977"));
        home.friends.push_back(entry(kSlashID, "Slash", "Id", "08/08/1988"));
        home.friends.push_back(entry(kNoYearID, "Nora", "Noyear", "12/24"));
        home.friends.push_back(entry(kUnreadID, "Ursula", "Unread", "31/31/19xx"));
        for (int i = 0; home.friends.size() < 40; ++i) {
            char birthday[32];
            std::snprintf(birthday, sizeof birthday, "%02d/%02d/1990", 1 + i % 12, 1 + i);
            home.friends.push_back(
                entry(std::to_string(2000 + i), "Friend" + std::to_string(i), "Test", birthday));
        }
        return home;
    }
};

} // namespace testsupport
