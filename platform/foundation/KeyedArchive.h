#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fnd {

inline constexpr const char* kKeyedArchiveErrorDomain = "KeyedArchiveError";

// Error codes of the "KeyedArchiveError" domain.
enum KeyedArchiveErrorCode : int {
    kKeyedArchiveCorrupt = 1,         // not a keyed archive, or its structure is inconsistent
    kKeyedArchiveLimit = 2,           // more objects or deeper nesting than the limits allow
    kKeyedArchiveClassNotAllowed = 3, // a class outside the allow-list
    kKeyedArchiveTypeMismatch = 4,    // a value of another type than asked for
    kKeyedArchiveCycle = 5,           // an object reachable from itself
    kKeyedArchiveEncodeFailed = 6,    // the archiver could not write the graph
};

class ArchivedObject;
using ArchivedObjectPtr = std::shared_ptr<const ArchivedObject>;

// One node of an archived object graph: a plain value (strings, numbers,
// data, dates, and arrays and dictionaries of those, i.e. NSString, NSNumber,
// NSData, NSDate, NSArray, NSDictionary), an object of a custom class, or an
// array or string-keyed dictionary that holds custom objects. Null is nil.
class ArchiveItem {
public:
    enum class Kind { Value, Object, Array, Dictionary };
    using Entries = std::vector<std::pair<std::string, ArchiveItem>>;

    ArchiveItem() = default;
    ArchiveItem(Value value) : value_(std::move(value)) {}
    ArchiveItem(ArchivedObjectPtr object);
    ArchiveItem(std::shared_ptr<ArchivedObject> object) : ArchiveItem(ArchivedObjectPtr(std::move(object))) {}
    ArchiveItem(std::vector<ArchiveItem> items);
    ArchiveItem(const std::vector<ArchivedObjectPtr>& objects);
    static ArchiveItem dictionary(Entries entries);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Value && value_.isNull(); }
    // The value of a Value item (null for other kinds).
    const Value& value() const { return value_; }
    const ArchivedObjectPtr& object() const { return object_; }
    // The elements of an Array item (empty for other kinds).
    const std::vector<ArchiveItem>& items() const;
    // The entries of a Dictionary item (empty for other kinds).
    const Entries& entries() const;

private:
    Kind kind_ = Kind::Value;
    Value value_;
    ArchivedObjectPtr object_;
    // Shared, so copies of large decoded graphs stay cheap.
    std::shared_ptr<const std::vector<ArchiveItem>> items_;
    std::shared_ptr<const Entries> entries_;
};

// An object of a custom class: its class name (with superclasses) and keyed
// fields. Built with the encode functions for the archiver; handed out by the
// unarchiver for reading with a FieldDecoder.
class ArchivedObject {
public:
    struct Field {
        ArchiveItem item;
        // Written in the object's own record (numbers, bools, raw bytes)
        // rather than as a reference to a separate object.
        bool isInline = false;
    };

    explicit ArchivedObject(std::string className, std::vector<std::string> superclasses = {"NSObject"});

    const std::string& className() const { return classes_.front(); }
    // The class followed by its superclasses.
    const std::vector<std::string>& classChain() const { return classes_; }
    bool isKindOf(std::string_view className) const;

    void encodeInt32(const std::string& key, std::int32_t v) { setField(key, {Value(v), true}); }
    void encodeInt64(const std::string& key, std::int64_t v) { setField(key, {Value(v), true}); }
    void encodeBool(const std::string& key, bool v) { setField(key, {Value(v), true}); }
    void encodeDouble(const std::string& key, double v) { setField(key, {Value(v), true}); }
    void encodeFloat(const std::string& key, float v) {
        setField(key, {Value(static_cast<double>(v)), true});
    }
    // Raw bytes kept in the record itself.
    void encodeBytes(const std::string& key, Data v) { setField(key, {Value(std::move(v)), true}); }
    void encodeString(const std::string& key, std::string v) { setField(key, {Value(std::move(v)), false}); }
    void encodeData(const std::string& key, Data v) { setField(key, {Value(std::move(v)), false}); }
    void encodeDate(const std::string& key, Date v) { setField(key, {Value(v), false}); }
    // Any plain value (number, string, data, date, array, dictionary) as an
    // object of its own, a custom object, or a container of custom objects.
    // Null encodes nil.
    void encodeObject(const std::string& key, ArchiveItem item) { setField(key, {std::move(item), false}); }
    void setField(const std::string& key, Field field);

    bool containsValueForKey(std::string_view key) const { return findField(key) != nullptr; }
    const std::vector<std::pair<std::string, Field>>& fields() const { return fields_; }
    const ArchiveItem* item(std::string_view key) const;

private:
    const Field* findField(std::string_view key) const;

    std::vector<std::string> classes_;
    std::vector<std::pair<std::string, Field>> fields_;
};

// Reads the fields of one archived object, as a class's decoding initialiser
// does. An absent key (or nil) gives the zero value; a field of another type
// gives the zero value too and, when it is the first such problem, is kept
// as a kKeyedArchiveTypeMismatch naming the class and key: decode the whole
// object, then check status() once.
class FieldDecoder {
public:
    explicit FieldDecoder(const ArchivedObject& object) : object_(object) {}

    const ArchivedObject& object() const { return object_; }
    bool containsValueForKey(std::string_view key) const { return object_.containsValueForKey(key); }

    std::int32_t decodeInt32(std::string_view key);
    std::int64_t decodeInt64(std::string_view key);
    bool decodeBool(std::string_view key);
    double decodeDouble(std::string_view key);
    float decodeFloat(std::string_view key);
    std::string decodeString(std::string_view key);
    // Data kept as an object or as raw bytes.
    Data decodeData(std::string_view key);
    std::optional<Date> decodeDate(std::string_view key);
    // A plain value; a problem when it holds custom objects.
    Value decodeValue(std::string_view key);
    // A custom object, checked to be of (or derived from) `className` when given.
    ArchivedObjectPtr decodeObject(std::string_view key, std::string_view className = {});
    // An array whose every element is a custom object of `className` (when given).
    std::vector<ArchivedObjectPtr> decodeObjectArray(std::string_view key, std::string_view className = {});

    // Fails with the first field that was of the wrong type.
    Status status() const;

private:
    template <typename T> T keep(Result<T> decoded);

    const ArchivedObject& object_;
    std::optional<Error> error_;
};

// Writes an object graph in the keyed-archive format: a binary property list
// {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {key: UID},
// "$objects": ["$null", ...]}. Equal strings and a custom object referenced
// twice are stored once.
class KeyedArchiver {
public:
    void encodeObject(std::string key, ArchiveItem item);
    // The archive's bytes; fails when the graph holds a cycle.
    Result<Data> finish() const;

    // The archive of one root object under the key "root".
    static Result<Data> archivedData(const ArchiveItem& root);

private:
    std::vector<std::pair<std::string, ArchiveItem>> top_;
};

struct KeyedUnarchiverLimits {
    std::size_t maxObjects = 1'000'000;
    std::size_t maxDepth = 512;
};

// Reads a keyed archive from outside bytes. Only the standard value classes
// (NSString, NSMutableString, NSNumber values, NSData, NSMutableData, NSDate,
// NSArray, NSMutableArray, NSDictionary, NSMutableDictionary) and the custom
// classes of the allow-list are decoded; any other class is an error naming
// it. The graph under a key is decoded whole and checked: UIDs in range, no
// object reachable from itself, at most maxObjects objects and maxDepth levels.
class KeyedUnarchiver {
public:
    KeyedUnarchiver(const Data& bytes, std::vector<std::string> allowedClasses,
                    KeyedUnarchiverLimits limits = {});
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // Fails when the bytes are not a usable keyed archive; every decode then fails with it.
    Status status() const;

    bool containsValueForKey(std::string_view key) const;
    // The graph under a top-level key (null item when the key is absent).
    Result<ArchiveItem> decodeItem(std::string_view key);
    // The custom object under a key (null when the key is absent).
    Result<ArchivedObjectPtr> decodeObject(std::string_view key, std::string_view className = {});
    Result<std::vector<ArchivedObjectPtr>> decodeObjectArray(std::string_view key,
                                                             std::string_view className = {});
    Result<Value> decodeValue(std::string_view key);

    // Decodes the object under `key` ("root" for archivedData).
    static Result<ArchiveItem> unarchive(const Data& bytes, std::vector<std::string> allowedClasses,
                                         std::string_view key = "root");

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    std::optional<Error> error_;
};

} // namespace fnd
