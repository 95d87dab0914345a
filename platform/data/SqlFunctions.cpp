#include "platform/data/SqlFunctions.h"

#include "platform/data/Expression.h"
#include "platform/data/SortDescriptor.h"

#include <memory>
#include <sqlite3.h>
#include <string_view>

namespace data {

namespace {

std::string_view textOf(sqlite3_value* v) {
    const unsigned char* text = sqlite3_value_text(v);
    int size = sqlite3_value_bytes(v);
    return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string_view();
}

void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    unsigned flags =
        static_cast<unsigned>(sqlite3_value_int(argv[1])) & (kCaseInsensitive | kDiacriticInsensitive);
    std::string folded = foldText(textOf(argv[0]), flags);
    sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void matchFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[2]) != SQLITE_TEXT || sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    int code = sqlite3_value_int(argv[0]);
    unsigned flags =
        static_cast<unsigned>(sqlite3_value_int(argv[1])) & (kCaseInsensitive | kDiacriticInsensitive);
    std::string_view text = textOf(argv[2]);
    bool result = false;
    switch (code) {
    case 1:
        result = matchText(Operator::BeginsWith, flags, text, textOf(argv[3]));
        break;
    case 2:
        result = matchText(Operator::EndsWith, flags, text, textOf(argv[3]));
        break;
    case 3:
        result = matchText(Operator::Contains, flags, text, textOf(argv[3]));
        break;
    case 4: {
        // The pattern is usually a bound constant: parse it once per statement.
        auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 3));
        if (!pattern) {
            auto* fresh = new LikePattern(textOf(argv[3]), flags);
            sqlite3_set_auxdata(ctx, 3, fresh, [](void* p) { delete static_cast<LikePattern*>(p); });
            pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 3));
            if (!pattern) { // SQLite could not keep it: use a local copy
                LikePattern local(textOf(argv[3]), flags);
                sqlite3_result_int(ctx, local.matches(text) ? 1 : 0);
                return;
            }
        }
        result = pattern->matches(text);
        break;
    }
    default:
        sqlite3_result_error(ctx, "morvaines_match: unknown operator", -1);
        return;
    }
    sqlite3_result_int(ctx, result ? 1 : 0);
}

using RegexPtr = std::shared_ptr<const Regex>;

void regexpFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    unsigned flags =
        static_cast<unsigned>(sqlite3_value_int(argv[2])) & (kCaseInsensitive | kDiacriticInsensitive);
    RegexPtr regex;
    if (auto* cached = static_cast<RegexPtr*>(sqlite3_get_auxdata(ctx, 1))) {
        regex = *cached;
    } else {
        regex = Regex::compile(textOf(argv[1]), flags).valueOr(nullptr);
        sqlite3_set_auxdata(ctx, 1, new RegexPtr(regex), [](void* p) { delete static_cast<RegexPtr*>(p); });
    }
    // An invalid pattern matches nothing, as in memory.
    sqlite3_result_int(ctx, regex && regex->matches(textOf(argv[0])) ? 1 : 0);
}

int collate(void* arg, int aSize, const void* a, int bSize, const void* b) {
    auto comparison = *static_cast<const SortDescriptor::Comparison*>(arg);
    return compareText(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(aSize)),
                       std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(bSize)),
                       comparison);
}

const SortDescriptor::Comparison kLocalizedArg = SortDescriptor::Comparison::LocalizedCaseInsensitive;
const SortDescriptor::Comparison kStandardArg = SortDescriptor::Comparison::LocalizedStandard;

} // namespace

int registerSqlFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(db, "morvaines_fold", 2, flags, nullptr, foldFunction, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "morvaines_match", 4, flags, nullptr, matchFunction, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "morvaines_regexp", 3, flags, nullptr, regexpFunction, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation_v2(db, kLocalizedCollation, SQLITE_UTF8,
                                         const_cast<SortDescriptor::Comparison*>(&kLocalizedArg), collate,
                                         nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation_v2(db, kLocalizedStandardCollation, SQLITE_UTF8,
                                         const_cast<SortDescriptor::Comparison*>(&kStandardArg), collate,
                                         nullptr);
    return rc;
}

} // namespace data
