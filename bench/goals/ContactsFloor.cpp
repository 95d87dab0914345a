// The floor of a listing run over an address book: what the least program
// doing the same work costs, on one thread. It reads every card of a folder
// of one-card .vcf files, takes each person's name, UID, birthday and other
// dates, inserts a contact, and an event and a list row for each date, into
// a new SQLite file in one transaction (WAL, synchronous=NORMAL), then reads
// the list back sorted by days left and writes it out, one line a row.
//
//   contacts_floor BOOK DATABASE TODAY(YYYY-MM-DD) > listing
//
// DATABASE is made anew (an old one is removed first). The last line says
// how many people and rows were listed, for the caller to check.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Prints the message, plus the database's last error text when a handle is given, then exits with
// status 1. A usage error in main returns 2 instead.
[[noreturn]] void fail(const std::string& what, sqlite3* db = nullptr) {
    std::fprintf(stderr, "contacts_floor: %s%s%s\n", what.c_str(), db ? ": " : "", db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

// SQLITE_DONE and SQLITE_ROW also count as success, so one check serves the results of exec,
// prepare, step and close.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(what, db);
}

// Reads the whole file into out in 4 KB chunks, replacing its contents. Returns false if the open
// or any read fails. Once the open succeeds, the descriptor is closed on every path.
bool readFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

struct Date {
    int year = 0; // 0: no year
    int month = 0;
    int day = 0;
};

struct Card {
    std::string uid, first, last;
    std::vector<std::pair<int, Date>> dates; // kind (0 birthday, 1 other), date
};

// "YYYY-MM-DD" or "YYYYMMDD"; the year 1604 marks a date without one.
bool parseDate(std::string_view text, Date& out) {
    // Collects digits, skips dashes and stops at the first other character, so "1990-05-17T00:00"
    // reads as 19900517. A ninth digit before that stop rejects the text.
    int digits[8];
    int n = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (n == 8)
                return false;
            digits[n++] = c - '0';
        } else if (c != '-') {
            break;
        }
    }
    if (n != 8)
        return false;
    out.year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    out.month = digits[4] * 10 + digits[5];
    out.day = digits[6] * 10 + digits[7];
    if (out.year == 1604)
        out.year = 0;
    // Only the month (1 to 12) and the day (1 to 31) are range-checked. The day is not checked
    // against the month, and the year is not bounded.
    return out.month >= 1 && out.month <= 12 && out.day >= 1 && out.day <= 31;
}

// The card's lines unfolded; the properties the list needs.
bool parseCard(const std::string& text, Card& card) {
    // Resets the card so that fields from the previous file do not carry over, since main reuses
    // one Card.
    card = Card();
    std::string line;
    // take handles one unfolded line. The name is the text before the first colon, cut at any
    // parameter semicolon and stripped of a group prefix up to the first dot. For example,
    // "item1.X-ABDATE;type=pref:2001-06-02" yields the name X-ABDATE and the value 2001-06-02.
    auto take = [&](const std::string& l) {
        const std::size_t colon = l.find(':');
        if (colon == std::string::npos)
            return;
        std::string_view name(l.data(), colon);
        const std::string_view value(l.data() + colon + 1, l.size() - colon - 1);
        if (const std::size_t semicolon = name.find(';'); semicolon != std::string_view::npos)
            name = name.substr(0, semicolon);
        if (const std::size_t dot = name.find('.'); dot != std::string_view::npos)
            name = name.substr(dot + 1); // a group's item
        if (name == "UID") {
            card.uid = value;
        } else if (name == "N") {
            const std::size_t semicolon = value.find(';');
            card.last = value.substr(0, semicolon);
            if (semicolon != std::string_view::npos)
                card.first = value.substr(semicolon + 1, value.find(';', semicolon + 1) - semicolon - 1);
        } else if (name == "BDAY" || name == "X-ABDATE" || name == "ANNIVERSARY") {
            Date date;
            // Dates that fail parseDate are dropped without notice. BDAY gets kind 0; X-ABDATE and
            // ANNIVERSARY get kind 1.
            if (parseDate(value, date))
                card.dates.emplace_back(name == "BDAY" ? 0 : 1, date);
        }
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::size_t stop = end;
        if (stop > at && text[stop - 1] == '\r')
            --stop;
        // A line that starts with a space or tab continues the previous line: its first character
        // is dropped and the rest is appended. Otherwise the pending line goes to take and a new
        // one begins. The first such call gets an empty line, which has no colon and is ignored.
        if (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
            line.append(text, at + 1, stop - at - 1);
        } else {
            take(line);
            line.assign(text, at, stop - at);
        }
        at = end + 1;
    }
    // The loop hands a line to take only when the next line begins, so the last pending line is
    // taken here.
    take(line);
    // Cards without a UID are rejected, and main skips them without counting a person.
    return !card.uid.empty();
}

// Days from 1970-01-01 of a civil date.
long dayNumber(int y, int m, int d) {
    // Years are counted from 1 March, so the leap day falls at the end of a year. For example,
    // 1970-01-01 becomes year 1969: era 4, yoe 369, doy 306, doe 135080. Then 4·146097 + 135080 =
    // 719468, so the result is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The next day on or after `today` the date comes back on (29 February on
// 28 February in other years), as yyyymmdd.
long nextOccurrence(const Date& date, const Date& today) {
    // Starts at today's year and moves on one year whenever the date is already past. For example,
    // a 29 February date with today 2026-03-10 tries 2026-02-28, which is past, then 2027-02-28. A
    // date stored with year 0 works the same way.
    for (int year = today.year;; ++year) {
        int day = date.day;
        if (date.month == 2 && day == 29 && !isLeap(year))
            day = 28;
        if (dayNumber(year, date.month, day) >= dayNumber(today.year, today.month, today.day))
            return year * 10000L + date.month * 100L + day;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BOOK DATABASE TODAY\n", argv[0]);
        return 2;
    }
    const std::string book = argv[1], database = argv[2];
    Date today;
    // TODAY must carry a real year. Both 1604 and a missing year parse to 0 and are refused,
    // because nextOccurrence counts years from today's year.
    if (!parseDate(argv[3], today) || !today.year)
        fail("bad date");
    const long todayNumber = dayNumber(today.year, today.month, today.day);

    // Removes the database together with its WAL and shared-memory files, so the run starts from
    // an empty file. Unlink errors, such as a missing file, are ignored.
    for (const char* suffix : {"", "-wal", "-shm"})
        ::unlink((database + suffix).c_str());
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                          nullptr),
          db, "open");
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                       "CREATE TABLE contact (pk INTEGER PRIMARY KEY, uid TEXT, first TEXT, last TEXT);"
                       "CREATE TABLE event (pk INTEGER PRIMARY KEY, contact INTEGER, kind INTEGER, date INTEGER);"
                       "CREATE TABLE row (pk INTEGER PRIMARY KEY, event INTEGER, sortDate INTEGER, days INTEGER);",
                       nullptr, nullptr, nullptr),
          db, "schema");
    // Each insert is prepared once and reused for every card, with a reset after each step. All
    // three are finalized after the commit.
    sqlite3_stmt *insertContact = nullptr, *insertEvent = nullptr, *insertRow = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO contact (uid, first, last) VALUES (?, ?, ?)", -1, &insertContact,
                             nullptr),
          db, "prepare contact");
    check(sqlite3_prepare_v2(db, "INSERT INTO event (contact, kind, date) VALUES (?, ?, ?)", -1, &insertEvent,
                             nullptr),
          db, "prepare event");
    check(sqlite3_prepare_v2(db, "INSERT INTO row (event, sortDate, days) VALUES (?, ?, ?)", -1, &insertRow,
                             nullptr),
          db, "prepare row");

    // Only names longer than ".vcf" that end in it are kept. Sorting them fixes the insert order,
    // so primary keys do not depend on readdir order.
    DIR* folder = ::opendir(book.c_str());
    if (!folder)
        fail("cannot open " + book);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".vcf")
            names.emplace_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());

    // All inserts run inside one transaction, committed once after the last card.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    std::string text;
    Card card;
    long people = 0;
    for (const std::string& name : names) {
        if (!readFile(book + "/" + name, text) || !parseCard(text, card))
            continue;
        ++people;
        // SQLITE_STATIC holds because the card's strings do not change until the next parseCard.
        // By then this statement has run and been reset.
        sqlite3_bind_text(insertContact, 1, card.uid.data(), static_cast<int>(card.uid.size()), SQLITE_STATIC);
        sqlite3_bind_text(insertContact, 2, card.first.data(), static_cast<int>(card.first.size()), SQLITE_STATIC);
        sqlite3_bind_text(insertContact, 3, card.last.data(), static_cast<int>(card.last.size()), SQLITE_STATIC);
        check(sqlite3_step(insertContact), db, "insert contact");
        sqlite3_reset(insertContact);
        // The contact's rowid becomes the foreign key of each of its events. The row insert reads
        // the event's rowid the same way, right after the event's step.
        const sqlite3_int64 contact = sqlite3_last_insert_rowid(db);
        for (const auto& [kind, date] : card.dates) {
            sqlite3_bind_int64(insertEvent, 1, contact);
            sqlite3_bind_int(insertEvent, 2, kind);
            // A date without a year is stored with year 0. For example, 17 May with no year is
            // stored as 517.
            sqlite3_bind_int64(insertEvent, 3, date.year * 10000L + date.month * 100L + date.day);
            check(sqlite3_step(insertEvent), db, "insert event");
            sqlite3_reset(insertEvent);
            const long next = nextOccurrence(date, today);
            sqlite3_bind_int64(insertRow, 1, sqlite3_last_insert_rowid(db));
            sqlite3_bind_int64(insertRow, 2, next);
            // Days left are the difference of day numbers. For example, today 2026-03-10 and next
            // occurrence 20270228 give 355.
            sqlite3_bind_int64(insertRow, 3,
                               dayNumber(static_cast<int>(next / 10000), static_cast<int>(next / 100 % 100),
                                         static_cast<int>(next % 100)) -
                                   todayNumber);
            check(sqlite3_step(insertRow), db, "insert row");
            sqlite3_reset(insertRow);
        }
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_finalize(insertContact);
    sqlite3_finalize(insertEvent);
    sqlite3_finalize(insertRow);

    sqlite3_stmt* list = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT r.days, r.sortDate, c.first, c.last, e.kind, e.date FROM row r "
                             "JOIN event e ON e.pk = r.event JOIN contact c ON c.pk = e.contact "
                             "ORDER BY r.sortDate, c.last, c.first, e.kind",
                             -1, &list, nullptr),
          db, "prepare list");
    long rows = 0;
    int rc;
    // Rows arrive in order of next occurrence, with ties broken by last name, then first name,
    // then kind.
    while ((rc = sqlite3_step(list)) == SQLITE_ROW) {
        ++rows;
        const long date = sqlite3_column_int64(list, 5);
        const long next = sqlite3_column_int64(list, 1);
        // The years shown are the next occurrence's year minus the stored year, and 0 when no year
        // is stored. For example, 19900517 with next 20260517 gives 36.
        const long years = date / 10000 ? next / 10000 - date / 10000 : 0;
        std::printf("%6lld d  %s %s (%ld) - %s - %ld\n", sqlite3_column_int64(list, 0),
                    reinterpret_cast<const char*>(sqlite3_column_text(list, 2)),
                    reinterpret_cast<const char*>(sqlite3_column_text(list, 3)), years,
                    sqlite3_column_int(list, 4) ? "anniversary" : "birthday", next);
    }
    // The loop stops on any code other than a row. check lets SQLITE_DONE through and fails on an
    // error.
    check(rc, db, "list");
    sqlite3_finalize(list);
    check(sqlite3_close(db), db, "close");
    std::printf("people %ld rows %ld\n", people, rows);
    // Exits with status 1 if flushing standard output fails, so a listing that was not fully
    // written is reported.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
