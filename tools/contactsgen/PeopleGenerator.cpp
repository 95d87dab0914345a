#include "tools/contactsgen/PeopleGenerator.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace morvaines::tools {

namespace {

constexpr std::array<const char*, 48> kSyllables = {
    "an",  "bel", "cor", "da",  "el",  "fen", "gar", "ha",  "is",  "jo",  "ka",  "lin",
    "mar", "ne",  "or",  "pel", "qui", "ra",  "sa",  "tor", "ul",  "ve",  "wen", "xa",
    "yor", "za",  "bri", "cla", "dre", "fla", "gro", "hel", "ith", "jun", "kel", "lo",
    "mi",  "nor", "os",  "pra", "ro",  "sel", "tha", "ur",  "vin", "wil", "ys",  "zor"};

// A 32-bit mix (xorshift-multiply), so neighbouring indexes look unrelated.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

std::string word(std::uint32_t seed, int syllables) {
    std::string out;
    for (int i = 0; i < syllables; ++i) {
        out += kSyllables[seed % kSyllables.size()];
        seed /= kSyllables.size();
    }
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

bool readFile(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

fnd::Error writeError(std::string message) {
    return fnd::Error("MorvainesPeopleGeneratorError", 1, std::move(message));
}

fnd::Status writeFile(const std::filesystem::path& path, const std::string& text) {
    std::string current;
    if (readFile(path, current) && current == text)
        return {};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        return writeError("cannot write " + path.string());
    return {};
}

} // namespace

GeneratedPerson generatedPerson(std::uint32_t index, int revision) {
    const std::uint32_t a = mix(index * 2 + 1), b = mix(index * 2 + 2);
    GeneratedPerson p;
    char uid[64];
    std::snprintf(uid, sizeof uid, "6E0D51A2-%04X-4C3B-9A7E-%012X", (index >> 16) & 0xFFFF, index);
    p.uid = uid;
    // About 2,300 first names; last names from three syllables.
    p.firstName = word(a % (kSyllables.size() * kSyllables.size()), 2);
    p.lastName = word(b, 3);
    p.birthYear = a % 10 == 0 ? 0 : 1940 + static_cast<int>(b % 70);
    p.birthMonth = 1 + static_cast<int>((a >> 8) % 12);
    p.birthDay = 1 + static_cast<int>(((a >> 12) % 28 + revision) % 28);
    p.anniversaryYear = 1970 + static_cast<int>((b >> 8) % 55);
    p.anniversaryMonth = 1 + static_cast<int>((b >> 16) % 12);
    p.anniversaryDay = 1 + static_cast<int>((b >> 20) % 28);
    return p;
}

std::string vCardText(const GeneratedPerson& p) {
    char birthday[80];
    if (p.birthYear)
        std::snprintf(birthday, sizeof birthday, "BDAY;VALUE=date:%04d-%02d-%02d\r\n", p.birthYear, p.birthMonth,
                      p.birthDay);
    else
        std::snprintf(birthday, sizeof birthday, "BDAY;X-APPLE-OMIT-YEAR=1604:1604-%02d-%02d\r\n", p.birthMonth,
                      p.birthDay);
    char anniversary[128];
    std::snprintf(anniversary, sizeof anniversary,
                  "item1.X-ABDATE;type=pref:%04d-%02d-%02d\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\n",
                  p.anniversaryYear, p.anniversaryMonth, p.anniversaryDay);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Morvaines+//People generator//EN\r\nN:" + p.lastName + ";" +
           p.firstName + ";;;\r\nFN:" + p.firstName + " " + p.lastName + "\r\nUID:" + p.uid + "\r\n" + birthday +
           anniversary + "EMAIL;type=INTERNET;type=HOME:" + p.firstName + "." + p.lastName +
           "@example.org\r\nEND:VCARD\r\n";
}

fnd::Status writeAddressBook(const std::filesystem::path& folder, std::uint32_t count,
                             std::uint32_t changeEvery, int revision) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return writeError("cannot create " + folder.string() + ": " + ec.message());
    FND_TRY(writeFile(folder / "displayname", "Generated people\n"));
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool changed = changeEvery && i % changeEvery == 0;
        const GeneratedPerson person = generatedPerson(i, changed ? revision : 0);
        FND_TRY(writeFile(folder / (person.uid + ".vcf"), vCardText(person)));
    }
    return {};
}

} // namespace morvaines::tools
