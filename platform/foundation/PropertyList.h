#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>

namespace fnd {

inline constexpr const char* kPropertyListErrorDomain = "PropertyListError";

enum class PropertyListFormat { Xml, Binary };

// Error codes of the "PropertyListError" domain.
enum PropertyListErrorCode : int {
    kPropertyListReadCorrupt = 1,  // not a property list, truncated or inconsistent
    kPropertyListReadLimit = 2,    // beyond the object-count or nesting limit
    kPropertyListWriteInvalid = 3, // a value that has no property-list form (null)
    kPropertyListFileError = 4,    // the file could not be read or written
};

// Bounds on what a reader accepts from outside bytes.
struct PropertyListLimits {
    std::size_t maxObjects = 10'000'000;
    std::size_t maxDepth = 512;
};

// Reading and writing property lists (XML and binary "bplist00") as fnd::Value.
//
// Reading: dictionaries keep the file's key order; integers are signed 64-bit,
// and an integer beyond that range (the binary 128-bit form, or longer XML
// text) reads as a real; dates are fnd::Date; a UID (only found in keyed
// archives) reads as the dictionary {"CF$UID": n}, which is also its XML
// spelling. Junk, truncated or inconsistent bytes give an error, never a
// crash; limits bound the object count and the nesting.
//
// Writing: null values cannot be written and fail with
// kPropertyListWriteInvalid (also inside containers); decimals are written as
// integers when they are whole numbers within 64 bits, else as reals. XML
// dates hold whole seconds within ±68 years of 2001 (1933-2069, the XML
// library's range; dates outside are clamped) and XML strings end at an
// embedded NUL; the binary form keeps every date and string exactly.
// Takes one entry of a dictionary read entry by entry: its key (valid
// during the call) and its value.
using DictionaryEntryReader = std::function<void(std::string_view key, const Value& value)>;
// A value of a dictionary read entry by entry without strings being copied:
// a string as a view (valid during the call), any other value as read()
// reads it.
using DictionaryEntryItem = std::variant<std::string_view, std::reference_wrapper<const Value>>;
using DictionaryItemReader = std::function<void(std::string_view key, const DictionaryEntryItem& value)>;

// A value of a dictionary written entry by entry: a string or an integer.
using DictionaryEntryValue = std::variant<std::string_view, std::int64_t>;
// Gives entry `index` of a dictionary written entry by entry: its key and its
// value. It is asked for each entry more than once and in no fixed order, and
// must give the same entry each time; the views must stay valid until the
// write returns.
using DictionaryEntryWriter =
    std::function<std::pair<std::string_view, DictionaryEntryValue>(std::size_t index)>;

class PropertyList {
public:
    // `format`, when given, receives the form the bytes were in.
    static Result<Value> read(const Data& bytes, PropertyListFormat* format = nullptr,
                              const PropertyListLimits& limits = {});
    static Result<Value> readFile(const std::filesystem::path& path, PropertyListFormat* format = nullptr);
    // Reads a file whose top object is a dictionary into tables of the
    // caller's own: `begin` gets the entry count, then `entry` each entry in
    // the file's order, keys and values as read() reads them, without a
    // dictionary being built (a binary file is read entry by entry). A key
    // the file holds twice is handed on twice, the later value last (the one
    // read() keeps). Fails as readFile() does, or when the top object is no
    // dictionary; entries may have been handed on before a failure.
    static Status readDictionaryEntries(const std::filesystem::path& path,
                                        const std::function<void(std::size_t count)>& begin,
                                        const DictionaryEntryReader& entry);
    // The same, string values handed on as views: no value is made for them.
    static Status readDictionaryItems(const std::filesystem::path& path,
                                      const std::function<void(std::size_t count)>& begin,
                                      const DictionaryItemReader& entry);
    // The same over a file's bytes already read (a caller that also digests them).
    static Status readDictionaryItems(const Data& bytes, const std::function<void(std::size_t count)>& begin,
                                      const DictionaryItemReader& entry);

    static Result<Data> write(const Value& value, PropertyListFormat format);
    // Written atomically (temporary file, rename), readable by the user only.
    static Status writeFile(const std::filesystem::path& path, const Value& value, PropertyListFormat format);
    // Writes a dictionary of `count` entries from tables of the caller's own,
    // in the binary form, without a dictionary being built: the entries are
    // written in the order of their indexes, 0 to count - 1. The bytes are
    // those write() gives for the same dictionary (each string written
    // once). The keys must be distinct, and fewer than 2^31.
    static Data writeDictionaryEntries(std::size_t count, const DictionaryEntryWriter& entry);
    // The same, written to a file as writeFile() writes it, streamed: beside
    // the caller's tables it holds two 4-byte references per entry, a table
    // of the distinct strings (8 bytes a slot, while the objects are
    // numbered) and the offsets table, never the whole output.
    static Status writeDictionaryEntriesToFile(const std::filesystem::path& path, std::size_t count,
                                               const DictionaryEntryWriter& entry);
};

namespace plistdetail {

// The binary codec, also used by the keyed archiver: with `uids` set, a
// dictionary {"CF$UID": n} with one non-negative integer is written as a UID.
Result<Data> writeBinary(const Value& value, bool uids);
Result<Value> readBinary(const Data& bytes, const PropertyListLimits& limits);

// Whether `v` is a UID in its dictionary spelling; `uid` receives its number.
bool isUid(const Value& v, std::uint64_t* uid = nullptr);
Value makeUid(std::uint64_t uid);

} // namespace plistdetail

} // namespace fnd
