/*
 * Parses the holiday source table from two tab-separated texts into records, stopping at the first
 * fault with an error that names the file and line. readTable turns a text into a
 * header-name-to-index map and rows of trimmed cells. The parsers read cells by column name
 * through that map, so the files may order their columns freely. Groups are parsed first because
 * each holiday's groups cell is checked against the set of group keys. The load functions only
 * read the files from a folder or the bundle and pass their texts on.
 */
#include "model/HolidayData.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"

#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace morvaines {

namespace {

// Codes in kHolidayDataErrorDomain: 1 when a file cannot be opened, 2 for any fault in a file's
// content.
enum HolidayDataErrorCode { kErrorUnreadable = 1, kErrorMalformed = 2 };

// A tab-separated file: header names -> rows of cells, with line numbers.
struct Table {
    // If the header repeats a name, the last index wins and the map holds fewer names than the
    // header has cells.
    std::map<std::string, std::size_t> columns;
    struct Row {
        // The 1-based line in the source text, counting skipped lines, so error messages point at
        // the real line.
        int line = 0;
        std::vector<std::string> cells;
    };
    std::vector<Row> rows;
};

fnd::Error malformed(std::string_view file, int line, const std::string& what) {
    std::ostringstream text;
    text << file << ", line " << line << ": " << what;
    return fnd::Error(kHolidayDataErrorDomain, kErrorMalformed, text.str());
}

fnd::Result<Table> readTable(std::string_view text, std::string_view file,
                             const std::vector<std::string>& required) {
    Table table;
    bool haveHeader = false;
    int lineNumber = 0;
    for (std::string line : fnd::splitString(text, "\n")) {
        ++lineNumber;
        // Dropping a trailing carriage return lets files with CRLF endings parse the same as LF
        // ones.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A '#' marks a comment only as the very first character; a line with blanks before '#' is
        // read as data.
        if (fnd::trimWhitespace(line).empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> cells = fnd::splitString(line, "\t");
        for (std::string& cell : cells) {
            cell = fnd::trimWhitespace(cell);
        }
        // The first line that is not skipped is the header, and every required name must appear in
        // it.
        if (!haveHeader) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                table.columns[cells[i]] = i;
            }
            for (const std::string& name : required) {
                if (!table.columns.count(name)) {
                    return malformed(file, lineNumber, "no column \"" + name + "\"");
                }
            }
            haveHeader = true;
            continue;
        }
        // A row must have exactly as many cells as the map has names: with a three-column header,
        // a four-cell row is refused, and empty trailing cells still need their tabs.
        if (cells.size() != table.columns.size()) {
            return malformed(file, lineNumber,
                             std::to_string(cells.size()) + " cells where the header has " +
                                 std::to_string(table.columns.size()));
        }
        table.rows.push_back({lineNumber, std::move(cells)});
    }
    // Empty input, or input of only blank and comment lines, is refused, naming the last line
    // read.
    if (!haveHeader) {
        return malformed(file, lineNumber, "no header line");
    }
    return table;
}

// An empty cell reads as 0. from_chars takes no leading '+', so one is skipped here: "+7" gives 7
// and "-3" gives -3. The whole cell must be consumed, so "12a" fails, as does a value that does
// not fit in an int.
bool readInteger(const std::string& cell, int& out) {
    if (cell.empty()) {
        out = 0;
        return true;
    }
    const char* begin = cell.data();
    const char* end = begin + cell.size();
    if (*begin == '+') {
        ++begin;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end;
}

fnd::Result<std::string> readFile(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are; line endings are handled by readTable.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fnd::Error(kHolidayDataErrorDomain, kErrorUnreadable,
                          "Cannot read the holiday table " + path.string());
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

fnd::Result<std::vector<HolidayGroupRecord>> parseHolidayGroups(std::string_view groupsText) {
    static const std::vector<std::string> groupColumns = {"key", "type", "name"};
    const Table groupTable = FND_TRY(readTable(groupsText, "groups.tsv", groupColumns));
    std::vector<HolidayGroupRecord> groups;
    std::set<std::string> groupKeys;
    for (const Table::Row& row : groupTable.rows) {
        auto cell = [&](const char* name) -> const std::string& {
            return row.cells[groupTable.columns.at(name)];
        };
        HolidayGroupRecord group;
        group.key = cell("key");
        group.name = cell("name");
        // The set's insert reports a repeated key, so an empty key and the second use of any key
        // are both refused.
        if (group.key.empty() || !groupKeys.insert(group.key).second) {
            return malformed("groups.tsv", row.line, "empty or repeated key \"" + group.key + "\"");
        }
        // Only 0 and 1 are allowed; an empty type cell reads as 0.
        if (!readInteger(cell("type"), group.type) || group.type < 0 || group.type > 1) {
            return malformed("groups.tsv", row.line, "type must be 0 or 1");
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

fnd::Result<HolidayData> parseHolidayData(std::string_view groupsText, std::string_view holidaysText) {
    static const std::vector<std::string> holidayColumns = {
        "key",         "name",     "dateType",         "dateRegular",       "dateMonth", "dateDay",
        "dateOrdinal", "dateList", "overrideImageKey", "overrideStringKey", "groups"};

    HolidayData data;
    // Any fault in the groups text returns here, before the holidays text is read.
    data.groups = FND_TRY(parseHolidayGroups(groupsText));
    const Table holidayTable = FND_TRY(readTable(holidaysText, "holidays.tsv", holidayColumns));
    std::set<std::string> groupKeys;
    for (const HolidayGroupRecord& group : data.groups)
        groupKeys.insert(group.key);

    std::set<std::string> holidayKeys;
    for (const Table::Row& row : holidayTable.rows) {
        auto cell = [&](const char* name) -> const std::string& {
            return row.cells[holidayTable.columns.at(name)];
        };
        auto fail = [&](const std::string& what) { return malformed("holidays.tsv", row.line, what); };
        HolidayRecord holiday;
        holiday.key = cell("key");
        holiday.name = cell("name");
        if (holiday.key.empty() || !holidayKeys.insert(holiday.key).second) {
            return fail("empty or repeated key \"" + holiday.key + "\"");
        }
        HolidayRule& rule = holiday.rule;
        // Pairs each numeric column with the rule field it fills, so one loop parses all five and
        // names the column that fails.
        const std::pair<const char*, int*> numbers[] = {{"dateType", &rule.dateType},
                                                        {"dateRegular", &rule.dateRegular},
                                                        {"dateMonth", &rule.dateMonth},
                                                        {"dateDay", &rule.dateDay},
                                                        {"dateOrdinal", &rule.dateOrdinal}};
        for (const auto& [name, field] : numbers) {
            if (!readInteger(cell(name), *field)) {
                return fail(std::string(name) + " \"" + cell(name) + "\" is not an integer");
            }
        }
        // The range is bounded by the first and last date-type constants.
        if (rule.dateType < HolidayDateTypeFixed || rule.dateType > HolidayDateTypeJapanese) {
            return fail("dateType must be 0-8");
        }
        // The list is kept as written for every date type but is checked only for list holidays.
        rule.dateList = cell("dateList");
        if (rule.dateType == HolidayDateTypeList) {
            // The same reading as the rule's: pieces between commas and blanks.
            for (const std::string& chunk : fnd::splitString(rule.dateList, ",")) {
                for (const std::string& piece : fnd::splitByWhitespace(chunk)) {
                    // Pieces come from splitting on commas and then on blanks, so a cell "A, B C"
                    // is checked as pieces A, B and C.
                    if (!parseListDay(piece)) {
                        return fail("\"" + piece + "\" is not a yyyy-MM-dd day");
                    }
                }
            }
        }
        holiday.overrideImageKey = cell("overrideImageKey");
        holiday.overrideStringKey = cell("overrideStringKey");
        // Pieces are trimmed and empty ones skipped, so "a, ,b," yields a and b; each must name a
        // group from groups.tsv.
        for (const std::string& group : fnd::splitString(cell("groups"), ",")) {
            const std::string key = fnd::trimWhitespace(group);
            if (key.empty()) {
                continue;
            }
            if (!groupKeys.count(key)) {
                return fail("unknown group \"" + key + "\"");
            }
            holiday.groups.push_back(key);
        }
        // A holiday whose groups cell has no keys at all, such as an empty cell, is refused.
        if (holiday.groups.empty()) {
            return fail("holiday \"" + holiday.key + "\" belongs to no group");
        }
        data.holidays.push_back(std::move(holiday));
    }
    return data;
}

fnd::Result<HolidayData> loadHolidayData(const std::filesystem::path& folder) {
    // A missing groups file returns its error without reading holidays.tsv.
    const std::string groups = FND_TRY(readFile(folder / "groups.tsv"));
    const std::string holidays = FND_TRY(readFile(folder / "holidays.tsv"));
    return parseHolidayData(groups, holidays);
}

fnd::Result<HolidayData> loadBundledHolidayData() {
    return loadHolidayData(fnd::Bundle::main().path() / "holidays");
}

fnd::Result<std::vector<HolidayGroupRecord>> loadHolidayGroups(const std::filesystem::path& folder) {
    // Reads only groups.tsv, so a faulty or missing holidays.tsv has no effect here.
    return parseHolidayGroups(FND_TRY(readFile(folder / "groups.tsv")));
}

fnd::Result<std::vector<HolidayGroupRecord>> loadBundledHolidayGroups() {
    return loadHolidayGroups(fnd::Bundle::main().path() / "holidays");
}

} // namespace morvaines
