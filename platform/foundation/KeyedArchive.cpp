#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

namespace fnd {

namespace {

Error archiveError(int code, std::string description) {
    return Error(kKeyedArchiveErrorDomain, code, std::move(description));
}

const char* kindName(const ArchiveItem& item) {
    switch (item.kind()) {
    case ArchiveItem::Kind::Object:
        return "an object";
    case ArchiveItem::Kind::Array:
        return "an array of objects";
    case ArchiveItem::Kind::Dictionary:
        return "a dictionary of objects";
    case ArchiveItem::Kind::Value:
        break;
    }
    switch (item.value().type()) {
    case Value::Type::Null:
        return "nil";
    case Value::Type::Bool:
        return "a bool";
    case Value::Type::Integer:
        return "an integer";
    case Value::Type::Real:
        return "a real";
    case Value::Type::Decimal:
        return "a number";
    case Value::Type::String:
        return "a string";
    case Value::Type::Data:
        return "data";
    case Value::Type::Date:
        return "a date";
    case Value::Type::Array:
        return "an array";
    case Value::Type::Dictionary:
        return "a dictionary";
    }
    return "a value";
}

bool isStandardClass(std::string_view name) {
    static const std::unordered_set<std::string_view> standard = {
        "NSString", "NSMutableString", "NSData",       "NSMutableData",       "NSDate",
        "NSArray",  "NSMutableArray",  "NSDictionary", "NSMutableDictionary", "NSNumber"};
    return standard.count(name) != 0;
}

} // namespace

// --- ArchiveItem ---------------------------------------------------------------

ArchiveItem::ArchiveItem(ArchivedObjectPtr object) {
    if (object) {
        kind_ = Kind::Object;
        object_ = std::move(object);
    }
}

ArchiveItem::ArchiveItem(std::vector<ArchiveItem> items)
    : kind_(Kind::Array), items_(std::make_shared<const std::vector<ArchiveItem>>(std::move(items))) {}

ArchiveItem::ArchiveItem(const std::vector<ArchivedObjectPtr>& objects) : kind_(Kind::Array) {
    std::vector<ArchiveItem> items;
    items.reserve(objects.size());
    for (const auto& o : objects)
        items.emplace_back(o);
    items_ = std::make_shared<const std::vector<ArchiveItem>>(std::move(items));
}

ArchiveItem ArchiveItem::dictionary(Entries entries) {
    ArchiveItem item;
    item.kind_ = Kind::Dictionary;
    item.entries_ = std::make_shared<const Entries>(std::move(entries));
    return item;
}

const std::vector<ArchiveItem>& ArchiveItem::items() const {
    static const std::vector<ArchiveItem> empty;
    return items_ ? *items_ : empty;
}

const ArchiveItem::Entries& ArchiveItem::entries() const {
    static const Entries empty;
    return entries_ ? *entries_ : empty;
}

// --- ArchivedObject -------------------------------------------------------------

ArchivedObject::ArchivedObject(std::string className, std::vector<std::string> superclasses) {
    classes_.reserve(superclasses.size() + 1);
    classes_.push_back(std::move(className));
    for (auto& s : superclasses)
        classes_.push_back(std::move(s));
}

bool ArchivedObject::isKindOf(std::string_view className) const {
    return std::find(classes_.begin(), classes_.end(), className) != classes_.end();
}

void ArchivedObject::setField(const std::string& key, Field field) {
    for (auto& [k, f] : fields_) {
        if (k == key) {
            f = std::move(field);
            return;
        }
    }
    fields_.emplace_back(key, std::move(field));
}

const ArchivedObject::Field* ArchivedObject::findField(std::string_view key) const {
    for (const auto& [k, f] : fields_)
        if (k == key)
            return &f;
    return nullptr;
}

const ArchiveItem* ArchivedObject::item(std::string_view key) const {
    const Field* f = findField(key);
    return f ? &f->item : nullptr;
}

namespace {

// The field's plain value (null when it is absent or nil), or an error when it
// is of another kind than `wanted`.
Result<const Value*> typedField(const ArchivedObject& o, std::string_view key, const char* wanted,
                                bool (*accepts)(const Value&)) {
    const ArchiveItem* item = o.item(key);
    if (!item || item->isNull())
        return static_cast<const Value*>(nullptr);
    if (item->kind() == ArchiveItem::Kind::Value && accepts(item->value()))
        return &item->value();
    return archiveError(kKeyedArchiveTypeMismatch, "The value for \"" + std::string(key) + "\" of " +
                                                       o.className() + " is " + kindName(*item) + ", not " +
                                                       wanted + ".");
}

bool isIntegral(const Value& v) {
    return v.isInteger() || v.isBool();
}
bool isNumeric(const Value& v) {
    return v.isInteger() || v.isBool() || v.isReal();
}

Status checkObject(const ArchiveItem& item, std::string_view owner, std::string_view key,
                   std::string_view className) {
    if (item.kind() != ArchiveItem::Kind::Object)
        return archiveError(kKeyedArchiveTypeMismatch, "The value for \"" + std::string(key) + "\" of " +
                                                           std::string(owner) + " is " + kindName(item) +
                                                           ", not an object.");
    if (!className.empty() && !item.object()->isKindOf(className))
        return archiveError(kKeyedArchiveTypeMismatch,
                            "The value for \"" + std::string(key) + "\" of " + std::string(owner) + " is a " +
                                item.object()->className() + ", not a " + std::string(className) + ".");
    return {};
}

Result<ArchivedObjectPtr> objectFrom(const ArchiveItem* item, std::string_view owner, std::string_view key,
                                     std::string_view className) {
    if (!item || item->isNull())
        return ArchivedObjectPtr();
    FND_TRY(checkObject(*item, owner, key, className));
    return item->object();
}

Result<std::vector<ArchivedObjectPtr>> objectArrayFrom(const ArchiveItem* item, std::string_view owner,
                                                       std::string_view key, std::string_view className) {
    std::vector<ArchivedObjectPtr> out;
    if (!item || item->isNull())
        return out;
    if (item->kind() == ArchiveItem::Kind::Value && item->value().isArray() &&
        item->value().asArray().empty())
        return out;
    if (item->kind() != ArchiveItem::Kind::Array)
        return archiveError(kKeyedArchiveTypeMismatch, "The value for \"" + std::string(key) + "\" of " +
                                                           std::string(owner) + " is " + kindName(*item) +
                                                           ", not an array of objects.");
    out.reserve(item->items().size());
    for (const ArchiveItem& element : item->items()) {
        FND_TRY(checkObject(element, owner, key, className));
        out.push_back(element.object());
    }
    return out;
}

} // namespace

// --- FieldDecoder ------------------------------------------------------------------

template <typename T> T FieldDecoder::keep(Result<T> decoded) {
    if (decoded)
        return std::move(decoded).value();
    if (!error_)
        error_ = std::move(decoded).error();
    return T();
}

Status FieldDecoder::status() const {
    if (error_)
        return *error_;
    return {};
}

std::int64_t FieldDecoder::decodeInt64(std::string_view key) {
    const Value* v = keep(typedField(object_, key, "an integer", isIntegral));
    return v ? v->asInteger() : 0;
}

std::int32_t FieldDecoder::decodeInt32(std::string_view key) {
    const Value* v = keep(typedField(object_, key, "an integer", isIntegral));
    if (!v)
        return 0;
    const std::int64_t i = v->asInteger();
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
        return keep(Result<std::int32_t>(
            archiveError(kKeyedArchiveTypeMismatch, "The value for \"" + std::string(key) + "\" of " +
                                                        object_.className() + " (" + std::to_string(i) +
                                                        ") does not fit 32 bits.")));
    return static_cast<std::int32_t>(i);
}

bool FieldDecoder::decodeBool(std::string_view key) {
    const Value* v = keep(typedField(object_, key, "a bool", isIntegral));
    return v && v->asInteger() != 0;
}

double FieldDecoder::decodeDouble(std::string_view key) {
    const Value* v = keep(typedField(object_, key, "a number", isNumeric));
    return v ? v->asReal() : 0.0;
}

float FieldDecoder::decodeFloat(std::string_view key) {
    return static_cast<float>(decodeDouble(key));
}

std::string FieldDecoder::decodeString(std::string_view key) {
    const Value* v = keep(typedField(object_, key, "a string", [](const Value& x) { return x.isString(); }));
    return v ? v->asString() : std::string();
}

Data FieldDecoder::decodeData(std::string_view key) {
    const Value* v = keep(typedField(object_, key, "data", [](const Value& x) { return x.isData(); }));
    return v ? v->asData() : Data();
}

std::optional<Date> FieldDecoder::decodeDate(std::string_view key) {
    const Value* v = keep(typedField(object_, key, "a date", [](const Value& x) { return x.isDate(); }));
    if (!v)
        return std::nullopt;
    return v->asDate();
}

Value FieldDecoder::decodeValue(std::string_view key) {
    const Value* v = keep(typedField(object_, key, "a plain value", [](const Value&) { return true; }));
    return v ? *v : Value();
}

ArchivedObjectPtr FieldDecoder::decodeObject(std::string_view key, std::string_view className) {
    return keep(objectFrom(object_.item(key), object_.className(), key, className));
}

std::vector<ArchivedObjectPtr> FieldDecoder::decodeObjectArray(std::string_view key,
                                                               std::string_view className) {
    return keep(objectArrayFrom(object_.item(key), object_.className(), key, className));
}

// --- KeyedArchiver ----------------------------------------------------------------

namespace {

class Encoder {
public:
    Encoder() { objects_.push_back(Value("$null")); }

    bool encode(const ArchiveItem& item, std::uint64_t& uid) {
        switch (item.kind()) {
        case ArchiveItem::Kind::Value:
            uid = encodeValue(item.value());
            return true;
        case ArchiveItem::Kind::Object:
            return encodeObject(*item.object(), uid);
        case ArchiveItem::Kind::Array: {
            uid = reserve();
            Array refs;
            refs.reserve(item.items().size());
            for (const ArchiveItem& element : item.items()) {
                std::uint64_t child;
                if (!encode(element, child))
                    return false;
                refs.push_back(plistdetail::makeUid(child));
            }
            objects_[uid] = Value(Dictionary{{"NS.objects", Value(std::move(refs))},
                                             {"$class", classRef({"NSArray", "NSObject"})}});
            return true;
        }
        case ArchiveItem::Kind::Dictionary: {
            uid = reserve();
            Array keys, values;
            for (const auto& [key, element] : item.entries()) {
                keys.push_back(plistdetail::makeUid(stringRef(key)));
                std::uint64_t child;
                if (!encode(element, child))
                    return false;
                values.push_back(plistdetail::makeUid(child));
            }
            objects_[uid] = Value(Dictionary{{"NS.keys", Value(std::move(keys))},
                                             {"NS.objects", Value(std::move(values))},
                                             {"$class", classRef({"NSDictionary", "NSObject"})}});
            return true;
        }
        }
        return false;
    }

    Array takeObjects() { return std::move(objects_); }
    const Error& error() const { return error_; }

private:
    std::uint64_t reserve() {
        objects_.emplace_back();
        return objects_.size() - 1;
    }

    std::uint64_t stringRef(const std::string& s) {
        if (auto it = strings_.find(s); it != strings_.end())
            return it->second;
        const std::uint64_t uid = reserve();
        objects_[uid] = Value(s);
        strings_.emplace(s, uid);
        return uid;
    }

    Value classRef(const std::vector<std::string>& chain) {
        std::string key;
        for (const auto& c : chain)
            key += c + '\n';
        auto it = classes_.find(key);
        if (it == classes_.end()) {
            const std::uint64_t uid = reserve();
            Array names;
            for (const auto& c : chain)
                names.push_back(Value(c));
            objects_[uid] =
                Value(Dictionary{{"$classname", Value(chain.front())}, {"$classes", Value(names)}});
            it = classes_.emplace(key, uid).first;
        }
        return plistdetail::makeUid(it->second);
    }

    std::uint64_t encodeValue(const Value& v) {
        switch (v.type()) {
        case Value::Type::Null:
            return 0;
        case Value::Type::String:
            return stringRef(v.asString());
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Real:
        case Value::Type::Data: {
            const std::uint64_t uid = reserve();
            objects_[uid] = v;
            return uid;
        }
        case Value::Type::Decimal: {
            const std::uint64_t uid = reserve();
            const double d = v.asReal();
            if (std::floor(d) == d && std::fabs(d) < 9e18)
                objects_[uid] = Value(v.asInteger());
            else
                objects_[uid] = Value(d);
            return uid;
        }
        case Value::Type::Date: {
            const std::uint64_t uid = reserve();
            objects_[uid] = Value(Dictionary{{"NS.time", Value(v.asDate().timeIntervalSinceReferenceDate())},
                                             {"$class", classRef({"NSDate", "NSObject"})}});
            return uid;
        }
        case Value::Type::Array: {
            const std::uint64_t uid = reserve();
            Array refs;
            for (const Value& element : v.asArray())
                refs.push_back(plistdetail::makeUid(encodeValue(element)));
            objects_[uid] = Value(Dictionary{{"NS.objects", Value(std::move(refs))},
                                             {"$class", classRef({"NSArray", "NSObject"})}});
            return uid;
        }
        case Value::Type::Dictionary: {
            const std::uint64_t uid = reserve();
            Array keys, values;
            for (const auto& [key, element] : v.asDictionary()) {
                keys.push_back(plistdetail::makeUid(stringRef(key)));
                values.push_back(plistdetail::makeUid(encodeValue(element)));
            }
            objects_[uid] = Value(Dictionary{{"NS.keys", Value(std::move(keys))},
                                             {"NS.objects", Value(std::move(values))},
                                             {"$class", classRef({"NSDictionary", "NSObject"})}});
            return uid;
        }
        }
        return 0;
    }

    bool encodeObject(const ArchivedObject& o, std::uint64_t& uid) {
        if (auto it = done_.find(&o); it != done_.end()) {
            uid = it->second;
            return true;
        }
        if (!inProgress_.insert(&o).second) {
            error_ = archiveError(kKeyedArchiveCycle, "The " + o.className() + " object contains itself.");
            return false;
        }
        uid = reserve();
        Dictionary record;
        record.set("$class", classRef(o.classChain()));
        for (const auto& [key, field] : o.fields()) {
            if (key.empty() || key.front() == '$') {
                error_ = archiveError(kKeyedArchiveEncodeFailed,
                                      "The key \"" + key + "\" of " + o.className() + " is reserved.");
                return false;
            }
            if (field.isInline && field.item.kind() == ArchiveItem::Kind::Value && !field.item.isNull()) {
                record.set(key, field.item.value());
                continue;
            }
            std::uint64_t child;
            if (!encode(field.item, child))
                return false;
            record.set(key, plistdetail::makeUid(child));
        }
        objects_[uid] = Value(std::move(record));
        inProgress_.erase(&o);
        done_.emplace(&o, uid);
        return true;
    }

    Array objects_;
    std::unordered_map<std::string, std::uint64_t> strings_;
    std::unordered_map<std::string, std::uint64_t> classes_;
    std::unordered_map<const ArchivedObject*, std::uint64_t> done_;
    std::unordered_set<const ArchivedObject*> inProgress_;
    Error error_;
};

} // namespace

void KeyedArchiver::encodeObject(std::string key, ArchiveItem item) {
    for (auto& [k, v] : top_) {
        if (k == key) {
            v = std::move(item);
            return;
        }
    }
    top_.emplace_back(std::move(key), std::move(item));
}

Result<Data> KeyedArchiver::finish() const {
    Encoder encoder;
    Dictionary top;
    for (const auto& [key, item] : top_) {
        std::uint64_t uid;
        if (!encoder.encode(item, uid))
            return encoder.error();
        top.set(key, plistdetail::makeUid(uid));
    }
    Dictionary archive{{"$version", Value(100000)},
                       {"$archiver", Value("NSKeyedArchiver")},
                       {"$top", Value(std::move(top))},
                       {"$objects", Value(encoder.takeObjects())}};
    Result<Data> bytes = plistdetail::writeBinary(Value(std::move(archive)), true);
    if (!bytes)
        return archiveError(kKeyedArchiveEncodeFailed, bytes.error().localizedDescription());
    return bytes;
}

Result<Data> KeyedArchiver::archivedData(const ArchiveItem& root) {
    KeyedArchiver archiver;
    archiver.encodeObject("root", root);
    return archiver.finish();
}

// --- KeyedUnarchiver ----------------------------------------------------------------

struct KeyedUnarchiver::Decoder {
    Array objects;
    Dictionary top;
    std::unordered_set<std::string> allowed;
    KeyedUnarchiverLimits limits;
    std::vector<std::uint8_t> state; // 0 not decoded, 1 being decoded, 2 decoded
    std::vector<ArchiveItem> cache;
    Error error;

    bool fail(int code, std::string description) {
        error = archiveError(code, std::move(description));
        return false;
    }

    bool uidOf(const Value& v, std::uint64_t& uid, const std::string& where) {
        if (!plistdetail::isUid(v, &uid))
            return fail(kKeyedArchiveCorrupt, where + " is not an object reference.");
        if (uid >= objects.size())
            return fail(kKeyedArchiveCorrupt, where + " refers to object " + std::to_string(uid) +
                                                  " of only " + std::to_string(objects.size()) + ".");
        return true;
    }

    bool className(const Dictionary& record, std::string& name, std::uint64_t uid) {
        const Value* ref = record.find("$class");
        std::uint64_t classUid;
        if (!ref)
            return fail(kKeyedArchiveCorrupt, "Object " + std::to_string(uid) + " has no class.");
        if (!uidOf(*ref, classUid, "The class of object " + std::to_string(uid)))
            return false;
        const Value& info = objects[classUid];
        if (!info["$classname"].isString())
            return fail(kKeyedArchiveCorrupt,
                        "Object " + std::to_string(uid) + " has an invalid class record.");
        name = info["$classname"].asString();
        return true;
    }

    // The UIDs of a reference list ("NS.objects", "NS.keys").
    bool refList(const Dictionary& record, const char* key, std::uint64_t uid,
                 std::vector<std::uint64_t>& out) {
        const Value* list = record.find(key);
        if (!list)
            return true; // an empty collection
        if (!list->isArray())
            return fail(kKeyedArchiveCorrupt,
                        std::string(key) + " of object " + std::to_string(uid) + " is not an array.");
        out.reserve(list->asArray().size());
        for (const Value& v : list->asArray()) {
            std::uint64_t ref;
            if (!uidOf(v, ref, std::string(key) + " of object " + std::to_string(uid)))
                return false;
            out.push_back(ref);
        }
        return true;
    }

    // Decodes a field as it is stored in a record: a reference or a scalar.
    bool decodeStored(const Value& stored, std::size_t depth, const std::string& where,
                      ArchivedObject::Field& out) {
        std::uint64_t uid;
        if (plistdetail::isUid(stored, &uid)) {
            if (!uidOf(stored, uid, where))
                return false;
            out.isInline = false;
            return decode(uid, depth + 1, out.item);
        }
        if (stored.isArray() || stored.isDictionary())
            return fail(kKeyedArchiveCorrupt, where + " holds an unexpected inline container.");
        out.isInline = true;
        out.item = ArchiveItem(stored);
        return true;
    }

    bool decode(std::uint64_t uid, std::size_t depth, ArchiveItem& out) {
        if (uid == 0) {
            out = ArchiveItem();
            return true;
        }
        if (state[uid] == 2) {
            out = cache[uid];
            return true;
        }
        if (state[uid] == 1)
            return fail(kKeyedArchiveCycle, "Object " + std::to_string(uid) + " is reachable from itself.");
        if (depth > limits.maxDepth)
            return fail(kKeyedArchiveLimit,
                        "The archive nests deeper than " + std::to_string(limits.maxDepth) + " levels.");
        const Value& stored = objects[uid];
        if (!stored.isDictionary()) {
            if (stored.isArray())
                return fail(kKeyedArchiveCorrupt, "Object " + std::to_string(uid) + " is a bare array.");
            out = ArchiveItem(stored); // inline string, number or data
            state[uid] = 2;
            cache[uid] = out;
            return true;
        }
        if (plistdetail::isUid(stored))
            return fail(kKeyedArchiveCorrupt, "Object " + std::to_string(uid) + " is a bare reference.");
        const Dictionary& record = stored.asDictionary();
        std::string name;
        if (!className(record, name, uid))
            return false;
        state[uid] = 1;
        ArchiveItem result;
        if (name == "NSArray" || name == "NSMutableArray") {
            std::vector<std::uint64_t> refs;
            if (!refList(record, "NS.objects", uid, refs))
                return false;
            std::vector<ArchiveItem> items(refs.size());
            bool plain = true;
            for (std::size_t i = 0; i < refs.size(); ++i) {
                if (!decode(refs[i], depth + 1, items[i]))
                    return false;
                plain = plain && items[i].kind() == ArchiveItem::Kind::Value;
            }
            if (plain) {
                Array values;
                values.reserve(items.size());
                for (auto& item : items)
                    values.push_back(item.value());
                result = ArchiveItem(Value(std::move(values)));
            } else {
                result = ArchiveItem(std::move(items));
            }
        } else if (name == "NSDictionary" || name == "NSMutableDictionary") {
            std::vector<std::uint64_t> keys, refs;
            if (!refList(record, "NS.keys", uid, keys) || !refList(record, "NS.objects", uid, refs))
                return false;
            if (keys.size() != refs.size())
                return fail(kKeyedArchiveCorrupt,
                            "Dictionary " + std::to_string(uid) + " has unequal key and value counts.");
            ArchiveItem::Entries entries;
            bool plain = true;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                ArchiveItem key, value;
                if (!decode(keys[i], depth + 1, key) || !decode(refs[i], depth + 1, value))
                    return false;
                if (key.kind() != ArchiveItem::Kind::Value || !key.value().isString())
                    return fail(kKeyedArchiveTypeMismatch,
                                "Dictionary " + std::to_string(uid) + " has a key that is not a string.");
                plain = plain && value.kind() == ArchiveItem::Kind::Value;
                entries.emplace_back(key.value().asString(), std::move(value));
            }
            if (plain) {
                Dictionary values;
                for (auto& [k, v] : entries)
                    values.set(k, v.value());
                result = ArchiveItem(Value(std::move(values)));
            } else {
                result = ArchiveItem::dictionary(std::move(entries));
            }
        } else if (name == "NSString" || name == "NSMutableString") {
            const Value& s = record["NS.string"];
            if (!s.isString())
                return fail(kKeyedArchiveTypeMismatch, "String " + std::to_string(uid) + " has no text.");
            result = ArchiveItem(s);
        } else if (name == "NSData" || name == "NSMutableData") {
            const Value& d = record.contains("NS.data") ? record["NS.data"] : record["NS.bytes"];
            if (!d.isData())
                return fail(kKeyedArchiveTypeMismatch, "Data " + std::to_string(uid) + " has no bytes.");
            result = ArchiveItem(d);
        } else if (name == "NSDate") {
            const Value& t = record["NS.time"];
            if (!t.isReal() && !t.isInteger())
                return fail(kKeyedArchiveTypeMismatch, "Date " + std::to_string(uid) + " has no time.");
            result = ArchiveItem(Value(Date(t.asReal())));
        } else if (allowed.count(name) && !isStandardClass(name)) {
            std::vector<std::string> superclasses;
            std::uint64_t classUid = 0;
            plistdetail::isUid(record["$class"], &classUid);
            for (const Value& c : objects[classUid]["$classes"].asArray())
                if (c.isString() && c.asString() != name)
                    superclasses.push_back(c.asString());
            auto object = std::make_shared<ArchivedObject>(name, std::move(superclasses));
            for (const auto& [key, value] : record) {
                if (key == "$class")
                    continue;
                ArchivedObject::Field field;
                if (!decodeStored(value, depth, "The value for \"" + key + "\" of " + name, field))
                    return false;
                object->setField(key, std::move(field));
            }
            result = ArchiveItem(ArchivedObjectPtr(std::move(object)));
        } else {
            return fail(kKeyedArchiveClassNotAllowed,
                        "The archive holds an object of class " + name + ", which is not allowed here.");
        }
        state[uid] = 2;
        cache[uid] = result;
        out = std::move(result);
        return true;
    }
};

KeyedUnarchiver::KeyedUnarchiver(const Data& bytes, std::vector<std::string> allowedClasses,
                                 KeyedUnarchiverLimits limits)
    : decoder_(std::make_unique<Decoder>()) {
    Decoder& d = *decoder_;
    d.allowed.insert(allowedClasses.begin(), allowedClasses.end());
    d.limits = limits;
    // Every archived object is at least one property-list object, usually a few.
    PropertyListLimits plistLimits;
    plistLimits.maxObjects = limits.maxObjects > std::numeric_limits<std::size_t>::max() / 16
                                 ? std::numeric_limits<std::size_t>::max()
                                 : limits.maxObjects * 16 + 64;
    plistLimits.maxDepth = 8; // archive -> $objects -> record -> list -> reference
    Result<Value> root = PropertyList::read(bytes, nullptr, plistLimits);
    if (!root) {
        const Error& err = root.error();
        const int code = err.code == kPropertyListReadLimit ? kKeyedArchiveLimit : kKeyedArchiveCorrupt;
        error_ =
            archiveError(code, "The data is not a readable keyed archive: " + err.localizedDescription());
        return;
    }
    if (!root->isDictionary()) {
        error_ = archiveError(kKeyedArchiveCorrupt, "The data is not a keyed archive.");
        return;
    }
    const Value& archiver = (*root)["$archiver"];
    if (!archiver.isNull() && archiver.asString() != "NSKeyedArchiver") {
        error_ = archiveError(kKeyedArchiveCorrupt, "The archive was written by an unknown archiver.");
        return;
    }
    if (!(*root)["$top"].isDictionary()) {
        error_ = archiveError(kKeyedArchiveCorrupt, "The keyed archive has no $top dictionary.");
        return;
    }
    if (!(*root)["$objects"].isArray()) {
        error_ = archiveError(kKeyedArchiveCorrupt, "The keyed archive has no $objects array.");
        return;
    }
    d.top = (*root)["$top"].asDictionary();
    d.objects = (*root)["$objects"].asArray();
    if (d.objects.size() > limits.maxObjects) {
        error_ =
            archiveError(kKeyedArchiveLimit, "The keyed archive holds " + std::to_string(d.objects.size()) +
                                                 " objects, more than the limit of " +
                                                 std::to_string(limits.maxObjects) + ".");
        return;
    }
    if (d.objects.empty() || d.objects[0].asString() != "$null") {
        error_ = archiveError(kKeyedArchiveCorrupt, "The keyed archive's first object is not $null.");
        return;
    }
    d.state.assign(d.objects.size(), 0);
    d.cache.resize(d.objects.size());
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

Status KeyedUnarchiver::status() const {
    if (error_)
        return *error_;
    return {};
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
    return !error_ && decoder_->top.contains(key);
}

Result<ArchiveItem> KeyedUnarchiver::decodeItem(std::string_view key) {
    if (error_)
        return *error_;
    Decoder& d = *decoder_;
    const Value* ref = d.top.find(key);
    if (!ref)
        return ArchiveItem();
    std::uint64_t uid;
    ArchiveItem out;
    d.error = Error();
    if (!d.uidOf(*ref, uid, "The top-level \"" + std::string(key) + "\"") || !d.decode(uid, 0, out)) {
        // A failed walk leaves objects marked as in progress: start afresh next time.
        std::fill(d.state.begin(), d.state.end(), 0);
        return d.error;
    }
    return out;
}

Result<ArchivedObjectPtr> KeyedUnarchiver::decodeObject(std::string_view key, std::string_view className) {
    const ArchiveItem item = FND_TRY(decodeItem(key));
    return objectFrom(&item, "the archive", key, className);
}

Result<std::vector<ArchivedObjectPtr>> KeyedUnarchiver::decodeObjectArray(std::string_view key,
                                                                          std::string_view className) {
    const ArchiveItem item = FND_TRY(decodeItem(key));
    return objectArrayFrom(&item, "the archive", key, className);
}

Result<Value> KeyedUnarchiver::decodeValue(std::string_view key) {
    const ArchiveItem item = FND_TRY(decodeItem(key));
    if (item.kind() != ArchiveItem::Kind::Value)
        return archiveError(kKeyedArchiveTypeMismatch, "The value for \"" + std::string(key) + "\" is " +
                                                           kindName(item) + ", not a plain value.");
    return item.value();
}

Result<ArchiveItem> KeyedUnarchiver::unarchive(const Data& bytes, std::vector<std::string> allowedClasses,
                                               std::string_view key) {
    KeyedUnarchiver unarchiver(bytes, std::move(allowedClasses));
    return unarchiver.decodeItem(key);
}

} // namespace fnd
