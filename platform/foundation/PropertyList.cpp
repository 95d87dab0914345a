#include "platform/foundation/PropertyList.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <unordered_map>

namespace fnd {

namespace {

constexpr const char* kUidKey = "CF$UID";

Error plistError(int code, std::string description) {
    return Error(kPropertyListErrorDomain, code, std::move(description));
}

// --- binary reader ----------------------------------------------------------

class BinaryReader {
public:
    BinaryReader(const Data& bytes, const PropertyListLimits& limits)
        : p_(bytes.data()), n_(bytes.size()), limits_(limits) {}

    Result<Value> run() {
        Value root;
        if (!readTrailer() || !parse(top_, 0, root))
            return failure();
        return root;
    }

    // The top dictionary's entries handed on one by one: keys and string
    // values as views into the data when they are ASCII (else decoded into a
    // buffer kept from entry to entry), other values as parse() reads them.
    Status forEachEntry(const std::function<void(std::size_t)>& begin, const DictionaryItemReader& entry) {
        std::size_t off = 0;
        std::uint8_t marker = 0;
        if (!readTrailer() || !locate(top_, off, marker))
            return failure();
        std::uint64_t count;
        if ((marker >> 4) != 0xD)
            return plistError(kPropertyListReadCorrupt, "The property list is not a dictionary.");
        if (!readCount(off, marker & 0x0F, count) || !need(off, count, 2 * std::uint64_t{refSize_}))
            return failure();
        state_[top_] = 1; // an entry holding the dictionary itself is refused, as parse() refuses it
        begin(static_cast<std::size_t>(count));
        std::string keyBuffer, textBuffer;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string_view key, text;
            const Text keyRead = readString(be(off + i * refSize_, refSize_), keyBuffer, key);
            if (keyRead == Text::NotString)
                fail("a dictionary key is not a string");
            if (keyRead != Text::Read)
                return failure();
            // A string is read here as parse() reads it (the same checks, the
            // same text); everything else, containers included, by parse(),
            // which also refuses the dictionary itself.
            const std::uint64_t valueIndex = be(off + (count + i) * refSize_, refSize_);
            const Text read = readString(valueIndex, textBuffer, text);
            if (read == Text::Failed)
                return failure();
            if (read == Text::Read) {
                entry(key, DictionaryEntryItem(text));
                continue;
            }
            Value item;
            if (!parse(valueIndex, 1, item))
                return failure();
            entry(key, DictionaryEntryItem(std::cref(item)));
        }
        return {};
    }

private:
    Error failure() const {
        return failure_.value_or(
            plistError(kPropertyListReadCorrupt, "The binary property list is damaged."));
    }

    // Where the object's bytes begin (after its marker), and its marker.
    bool locate(std::uint64_t index, std::size_t& off, std::uint8_t& marker) {
        if (index >= numObjects_)
            return fail("object reference " + std::to_string(index) + " out of range");
        const std::uint64_t offset = be(tableOffset_ + index * offIntSize_, offIntSize_);
        if (offset < 8 || offset >= end())
            return fail("object offset out of range");
        off = static_cast<std::size_t>(offset);
        marker = p_[off++];
        return true;
    }

    // An ASCII (0x5) or UTF-16 (0x6) string of `count` characters at `off`,
    // checked to lie within the data.
    void decodeString(std::uint8_t type, std::size_t off, std::uint64_t count, std::string& out) const {
        out.clear();
        if (type == 0x5) {
            out.reserve(count);
            // ASCII, taken in runs; stray high bytes read as Latin-1.
            const std::uint8_t* at = p_ + off;
            const std::uint8_t* const stop = at + count;
            while (at < stop) {
                const std::uint8_t* run = at;
                while (run < stop && *run < 0x80)
                    ++run;
                out.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(run - at));
                if (run < stop)
                    appendUtf8(out, *run++);
                at = run;
            }
            return;
        }
        std::u16string units;
        units.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i)
            units += static_cast<char16_t>(be(off + 2 * i, 2));
        out = utf16ToUtf8(units); // lone surrogates become U+FFFD
    }

    enum class Text { Read, NotString, Failed };

    // The string object `index`: a view into the data when it is ASCII, else
    // decoded into `buffer`. NotString (and nothing reported) for an object
    // of another kind.
    Text readString(std::uint64_t index, std::string& buffer, std::string_view& out) {
        std::size_t off = 0;
        std::uint8_t marker = 0;
        if (!locate(index, off, marker))
            return Text::Failed;
        const std::uint8_t type = marker >> 4;
        std::uint64_t count;
        if (type != 0x5 && type != 0x6)
            return Text::NotString;
        if (!readCount(off, marker & 0x0F, count) || !need(off, count, type == 0x6 ? 2 : 1))
            return Text::Failed;
        if (const std::string_view ascii(reinterpret_cast<const char*>(p_ + off), count);
            type == 0x5 && isAscii(ascii)) {
            out = ascii;
            return Text::Read;
        }
        decodeString(type, off, count, buffer);
        out = buffer;
        return Text::Read;
    }

    // The first fault found is the one reported.
    bool fail(std::string what, int code = kPropertyListReadCorrupt) {
        if (!failure_)
            failure_ = plistError(code, "The binary property list is damaged: " + what + ".");
        return false;
    }

    std::uint64_t be(std::size_t off, std::size_t size) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i)
            v = (v << 8) | p_[off + i];
        return v;
    }

    bool readTrailer() {
        if (n_ < 8 + 1 + 32 || std::memcmp(p_, "bplist0", 7) != 0)
            return fail("no binary property list header or too short");
        const std::size_t t = n_ - 32;
        offIntSize_ = p_[t + 6];
        refSize_ = p_[t + 7];
        numObjects_ = be(t + 8, 8);
        top_ = be(t + 16, 8);
        tableOffset_ = be(t + 24, 8);
        if (offIntSize_ < 1 || offIntSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return fail("invalid integer sizes in the trailer");
        if (numObjects_ == 0 || top_ >= numObjects_)
            return fail("invalid object count or top object");
        if (numObjects_ > limits_.maxObjects)
            return fail("more objects (" + std::to_string(numObjects_) + ") than the limit of " +
                            std::to_string(limits_.maxObjects),
                        kPropertyListReadLimit);
        if (tableOffset_ < 8 || tableOffset_ > t || numObjects_ > (t - tableOffset_) / offIntSize_)
            return fail("the offset table lies outside the data");
        if (refSize_ < 8 && numObjects_ > (std::uint64_t{1} << (8 * refSize_)))
            return fail("object references too small for the object count");
        state_.assign(numObjects_, 0);
        cache_.resize(numObjects_);
        return true;
    }

    // Reads a container or data length: the low nibble, or a following integer object.
    bool readCount(std::size_t& off, std::uint8_t info, std::uint64_t& count) {
        if (info != 0x0F) {
            count = info;
            return true;
        }
        if (off >= end())
            return fail("truncated length");
        const std::uint8_t m = p_[off];
        if ((m >> 4) != 0x1 || (m & 0x0F) > 3)
            return fail("invalid length marker");
        const std::size_t size = std::size_t{1} << (m & 0x0F);
        if (off + 1 + size > end())
            return fail("truncated length");
        count = be(off + 1, size);
        off += 1 + size;
        return true;
    }

    std::size_t end() const { return n_ - 32; }

    bool need(std::size_t off, std::uint64_t count, std::uint64_t unit) {
        if (unit != 0 && count > (end() - off) / unit)
            return fail("an object runs past the end of the data");
        return true;
    }

    bool parse(std::uint64_t index, std::size_t depth, Value& out) {
        if (index >= numObjects_)
            return fail("object reference " + std::to_string(index) + " out of range");
        if (state_[index] == 2) {
            out = cache_[index];
            return true;
        }
        if (state_[index] == 1)
            return fail("an object contains itself");
        if (depth > limits_.maxDepth)
            return fail("nesting deeper than " + std::to_string(limits_.maxDepth), kPropertyListReadLimit);
        std::size_t off = 0;
        std::uint8_t marker = 0;
        if (!locate(index, off, marker))
            return false;
        const std::uint8_t type = marker >> 4;
        const std::uint8_t info = marker & 0x0F;
        state_[index] = 1;
        Value v;
        switch (type) {
        case 0x0:
            if (info == 0x8)
                v = Value(false);
            else if (info == 0x9)
                v = Value(true);
            else
                return fail("unsupported marker");
            break;
        case 0x1: {
            if (info > 4)
                return fail("invalid integer size");
            const std::size_t size = std::size_t{1} << info;
            if (!need(off, size, 1))
                return false;
            if (size < 8) {
                v = Value(static_cast<std::int64_t>(be(off, size)));
            } else if (size == 8) {
                v = Value(static_cast<std::int64_t>(be(off, 8)));
            } else {
                const std::uint64_t hi = be(off, 8), lo = be(off + 8, 8);
                if (hi == 0 && lo <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    v = Value(static_cast<std::int64_t>(lo));
                else if (hi == ~std::uint64_t{0} && static_cast<std::int64_t>(lo) < 0)
                    v = Value(static_cast<std::int64_t>(lo));
                else
                    v = Value(static_cast<double>(static_cast<std::int64_t>(hi)) * 18446744073709551616.0 +
                              static_cast<double>(lo));
            }
            break;
        }
        case 0x2: {
            if (info == 2 && need(off, 4, 1)) {
                const auto bits = static_cast<std::uint32_t>(be(off, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                v = Value(static_cast<double>(f));
            } else if (info == 3 && need(off, 8, 1)) {
                const std::uint64_t bits = be(off, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                v = Value(d);
            } else {
                return fail("invalid real");
            }
            break;
        }
        case 0x3: {
            if (info != 3 || !need(off, 8, 1))
                return fail("invalid date");
            const std::uint64_t bits = be(off, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            v = Value(Date(d));
            break;
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            std::uint64_t count;
            if (!readCount(off, info, count) || !need(off, count, type == 0x6 ? 2 : 1))
                return false;
            if (type == 0x4) {
                v = Value(Data(p_ + off, p_ + off + count));
            } else if (const std::string_view ascii(reinterpret_cast<const char*>(p_ + off), count);
                       type == 0x5 && isAscii(ascii)) {
                v = Value(ascii); // straight into the value's block
            } else {
                std::string s;
                decodeString(type, off, count, s);
                v = Value(std::move(s));
            }
            break;
        }
        case 0x8: {
            const std::size_t size = std::size_t{info} + 1;
            if (size > 8 || !need(off, size, 1))
                return fail("invalid UID");
            v = plistdetail::makeUid(be(off, size));
            break;
        }
        case 0xA: {
            std::uint64_t count;
            if (!readCount(off, info, count) || !need(off, count, refSize_))
                return false;
            Array items;
            items.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                Value item;
                if (!parse(be(off + i * refSize_, refSize_), depth + 1, item))
                    return false;
                items.push_back(std::move(item));
            }
            v = Value(std::move(items));
            break;
        }
        case 0xD: {
            std::uint64_t count;
            if (!readCount(off, info, count) || !need(off, count, 2 * std::uint64_t{refSize_}))
                return false;
            Dictionary dict;
            for (std::uint64_t i = 0; i < count; ++i) {
                Value key, item;
                if (!parse(be(off + i * refSize_, refSize_), depth + 1, key))
                    return false;
                if (!key.isString())
                    return fail("a dictionary key is not a string");
                if (!parse(be(off + (count + i) * refSize_, refSize_), depth + 1, item))
                    return false;
                dict.set(key.asString(), std::move(item));
            }
            v = Value(std::move(dict));
            break;
        }
        default:
            return fail("unsupported object type");
        }
        state_[index] = 2;
        cache_[index] = v;
        out = std::move(v);
        return true;
    }

    const std::uint8_t* p_;
    std::size_t n_;
    PropertyListLimits limits_;
    std::uint8_t offIntSize_ = 0, refSize_ = 0;
    std::uint64_t numObjects_ = 0, top_ = 0, tableOffset_ = 0;
    std::vector<std::uint8_t> state_; // 0 unread, 1 being read, 2 read
    fnd::Array cache_;
    std::optional<Error> failure_;
};

// --- binary writer ----------------------------------------------------------

std::uint8_t sizeFor(std::uint64_t v) {
    if (v <= 0xFF)
        return 1;
    if (v <= 0xFFFF)
        return 2;
    if (v <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

void putBE(Data& out, std::uint64_t v, std::size_t size) {
    for (std::size_t i = size; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putInt(Data& out, std::int64_t v) {
    if (v < 0) {
        out.push_back(0x13);
        putBE(out, static_cast<std::uint64_t>(v), 8);
        return;
    }
    const std::uint8_t size = sizeFor(static_cast<std::uint64_t>(v));
    out.push_back(static_cast<std::uint8_t>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
    putBE(out, static_cast<std::uint64_t>(v), size);
}

void putMarker(Data& out, std::uint8_t type, std::uint64_t count) {
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>((type << 4) | count));
    } else {
        out.push_back(static_cast<std::uint8_t>((type << 4) | 0x0F));
        putInt(out, static_cast<std::int64_t>(count));
    }
}

void putDouble(Data& out, std::uint8_t marker, double d) {
    out.push_back(marker);
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    putBE(out, bits, 8);
}

// A string object: ASCII as it stands, anything else as UTF-16.
void putString(Data& out, std::string_view s) {
    if (isAscii(s)) {
        putMarker(out, 0x5, s.size());
        out.insert(out.end(), s.begin(), s.end());
    } else {
        const std::u16string u = utf8ToUtf16(s);
        putMarker(out, 0x6, u.size());
        for (char16_t c : u)
            putBE(out, c, 2);
    }
}

// The offset table and the trailer after the objects (the top object first).
void putOffsetsAndTrailer(Data& out, const std::vector<std::uint64_t>& offsets, std::uint8_t refSize) {
    const std::uint64_t tableOffset = out.size();
    const std::uint8_t offSize = sizeFor(tableOffset);
    out.reserve(out.size() + offsets.size() * offSize + 32);
    for (std::uint64_t o : offsets)
        putBE(out, o, offSize);
    out.insert(out.end(), 6, 0);
    out.push_back(offSize);
    out.push_back(refSize);
    putBE(out, offsets.size(), 8);
    putBE(out, 0, 8);
    putBE(out, tableOffset, 8);
}

class BinaryWriter {
public:
    explicit BinaryWriter(bool uids) : uids_(uids) {}

    Result<Data> run(const Value& root) {
        if (!add(root))
            return error_;
        const std::uint64_t count = objects_.size();
        const std::uint8_t refSize = sizeFor(count);
        Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const Obj& o : objects_) {
            offsets.push_back(out.size());
            out.insert(out.end(), o.head.begin(), o.head.end());
            for (std::uint64_t r : o.refs)
                putBE(out, r, refSize);
        }
        putOffsetsAndTrailer(out, offsets, refSize);
        return out;
    }

private:
    struct Obj {
        Data head;
        std::vector<std::uint64_t> refs;
    };

    std::uint64_t newObject() {
        objects_.emplace_back();
        return objects_.size() - 1;
    }

    std::uint64_t addString(const std::string& s) {
        if (auto it = strings_.find(s); it != strings_.end())
            return it->second;
        const std::uint64_t index = newObject();
        putString(objects_[index].head, s);
        strings_.emplace(s, index);
        return index;
    }

    bool fail(std::string what) {
        error_ = plistError(kPropertyListWriteInvalid, std::move(what));
        return false;
    }

    bool add(const Value& v, std::uint64_t* indexOut = nullptr) {
        std::uint64_t uid = 0;
        if (uids_ && plistdetail::isUid(v, &uid)) {
            const std::uint64_t index = newObject();
            const std::uint8_t size = sizeFor(uid);
            objects_[index].head.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
            putBE(objects_[index].head, uid, size);
            if (indexOut)
                *indexOut = index;
            return true;
        }
        if (v.isString()) {
            const std::uint64_t index = addString(v.asString());
            if (indexOut)
                *indexOut = index;
            return true;
        }
        const std::uint64_t index = newObject();
        if (indexOut)
            *indexOut = index;
        switch (v.type()) {
        case Value::Type::Null:
            return fail("A null value has no property-list form.");
        case Value::Type::Bool:
            objects_[index].head.push_back(v.asBool() ? 0x09 : 0x08);
            return true;
        case Value::Type::Integer:
            putInt(objects_[index].head, v.asInteger());
            return true;
        case Value::Type::Real:
            putDouble(objects_[index].head, 0x23, v.asReal());
            return true;
        case Value::Type::Decimal: {
            const std::string text = v.decimalText();
            errno = 0;
            char* end = nullptr;
            const long long i = std::strtoll(text.c_str(), &end, 10);
            if (errno == 0 && end && *end == '\0' && !text.empty())
                putInt(objects_[index].head, i);
            else
                putDouble(objects_[index].head, 0x23, v.asReal());
            return true;
        }
        case Value::Type::Data: {
            const Data& d = v.asData();
            putMarker(objects_[index].head, 0x4, d.size());
            objects_[index].head.insert(objects_[index].head.end(), d.begin(), d.end());
            return true;
        }
        case Value::Type::Date:
            putDouble(objects_[index].head, 0x33, v.asDate().timeIntervalSinceReferenceDate());
            return true;
        case Value::Type::Array: {
            const Array& a = v.asArray();
            putMarker(objects_[index].head, 0xA, a.size());
            std::vector<std::uint64_t> refs(a.size());
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!add(a[i], &refs[i]))
                    return false;
            objects_[index].refs = std::move(refs);
            return true;
        }
        case Value::Type::Dictionary: {
            const Dictionary& d = v.asDictionary();
            putMarker(objects_[index].head, 0xD, d.size());
            std::vector<std::uint64_t> refs(2 * d.size());
            std::size_t i = 0;
            for (const auto& [key, item] : d) {
                refs[i] = addString(key);
                if (!add(item, &refs[d.size() + i]))
                    return false;
                ++i;
            }
            objects_[index].refs = std::move(refs);
            return true;
        }
        case Value::Type::String:
            break;
        }
        return fail("Unsupported value.");
    }

    bool uids_;
    std::vector<Obj> objects_;
    std::unordered_map<std::string, std::uint64_t> strings_;
    Error error_;
};

// A dictionary written entry by entry, in the object order BinaryWriter
// gives it: the dictionary, then each entry's key and value, a string only
// where it first appears. Two passes over the caller's entries: the first
// numbers the objects and sizes them (the dictionary's references, which
// come first, are as wide as the final object count needs), the second
// streams them out through a small buffer. Held meanwhile: two references
// per entry, the table of the strings seen (the first pass only; it keeps
// where a string was met, not its bytes) and the offsets table.
class DictionaryEntriesWriter {
public:
    using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

    DictionaryEntriesWriter(std::size_t count, const DictionaryEntryWriter& entry)
        : count_(count), entry_(entry) {}

    // The total size of the bytes write() gives.
    std::uint64_t number() {
        refs_.assign(2 * count_, 0);
        std::size_t capacity = 16;
        while (capacity * kMaxLoad < count_ * 10) // every key is a string
            capacity *= 2;
        slots_.assign(capacity, 0);
        for (std::size_t i = 0; i < count_; ++i) {
            const auto [key, value] = entry_(i);
            refs_[2 * i] = numberString(key, 2 * i);
            if (const auto* text = std::get_if<std::string_view>(&value)) {
                refs_[2 * i + 1] = numberString(*text, 2 * i + 1);
            } else {
                refs_[2 * i + 1] = objects_++;
                bodySize_ += intSize(std::get<std::int64_t>(value));
            }
        }
        std::vector<std::uint64_t>().swap(slots_);
        refSize_ = sizeFor(objects_);
        const std::uint64_t tableOffset = 8 + markerSize(count_) + 2 * count_ * refSize_ + bodySize_;
        offSize_ = sizeFor(tableOffset);
        return tableOffset + objects_ * offSize_ + 32;
    }

    // Streams the bytes to `sink` (after number()); false when the sink failed.
    bool write(const Sink& sink) {
        sink_ = &sink;
        offsets_.assign(objects_ * offSize_, 0);
        put({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        setOffset(0, 8);
        putMarker(buffer_, 0xD, count_);
        // Keys' references first, then values'.
        // Written in runs of a buffer's worth, straight into the buffer.
        for (int half = 0; half < 2; ++half)
            for (std::size_t i = 0; i < count_;) {
                const std::size_t end = std::min(count_, i + kBufferSize / refSize_);
                std::size_t at = buffer_.size();
                buffer_.resize(at + (end - i) * refSize_);
                for (; i < end; ++i)
                    for (std::size_t b = refSize_; b-- > 0;)
                        buffer_[at++] = static_cast<std::uint8_t>(refs_[2 * i + half] >> (8 * b));
                flushWhenFull();
            }
        std::uint64_t next = 1;
        const auto putText = [&](std::string_view s, std::uint32_t ref) {
            if (ref != next)
                return; // met before
            setOffset(next++, written_ + buffer_.size());
            putString(buffer_, s);
        };
        for (std::size_t i = 0; i < count_; ++i) {
            const auto [key, value] = entry_(i);
            putText(key, refs_[2 * i]);
            if (const auto* text = std::get_if<std::string_view>(&value)) {
                putText(*text, refs_[2 * i + 1]);
            } else {
                setOffset(next++, written_ + buffer_.size());
                putInt(buffer_, std::get<std::int64_t>(value));
            }
            flushWhenFull();
        }
        const std::uint64_t tableOffset = written_ + buffer_.size();
        if (!flush() || !(*sink_)(offsets_.data(), offsets_.size()))
            return false;
        std::vector<std::uint8_t>().swap(offsets_);
        buffer_.insert(buffer_.end(), 6, 0);
        buffer_.push_back(offSize_);
        buffer_.push_back(refSize_);
        putBE(buffer_, objects_, 8);
        putBE(buffer_, 0, 8);
        putBE(buffer_, tableOffset, 8);
        return flush();
    }

private:
    static constexpr std::size_t kMaxLoad = 7; // tenths
    static constexpr std::size_t kBufferSize = 1 << 16;

    static std::size_t intSize(std::int64_t v) {
        return v < 0 ? 9 : 1 + sizeFor(static_cast<std::uint64_t>(v));
    }
    static std::size_t markerSize(std::uint64_t count) {
        return count < 15 ? 1 : 1 + intSize(static_cast<std::int64_t>(count));
    }
    static std::size_t stringSize(std::string_view s) {
        const bool ascii = isAscii(s);
        const std::size_t units = ascii ? s.size() : utf8ToUtf16(s).size();
        return markerSize(units) + (ascii ? units : 2 * units);
    }

    // The text of a key (even `source`) or a string value (odd) of an entry.
    std::string_view textOf(std::uint64_t source) const {
        const auto [key, value] = entry_(source / 2);
        return source % 2 == 0 ? key : std::get<std::string_view>(value);
    }

    // The object of the string: the one it was met as first, else a new one.
    // A slot holds the string's hash (high half) and 1 + where it was met.
    std::uint32_t numberString(std::string_view s, std::uint64_t source) {
        const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(s));
        std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash & mask;
        for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
            const std::uint64_t here = slots_[slot];
            if (static_cast<std::uint32_t>(here >> 32) == hash) {
                const std::uint64_t met = (here & 0xFFFFFFFFu) - 1;
                if (textOf(met) == s)
                    return refs_[met];
            }
        }
        slots_[slot] = (std::uint64_t{hash} << 32) | (source + 1);
        if (++strings_ * 10 > slots_.size() * kMaxLoad)
            grow();
        bodySize_ += stringSize(s);
        return objects_++;
    }

    void grow() {
        std::vector<std::uint64_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint64_t here : old) {
            if (here == 0)
                continue;
            std::size_t slot = static_cast<std::uint32_t>(here >> 32) & mask;
            while (slots_[slot] != 0)
                slot = (slot + 1) & mask;
            slots_[slot] = here;
        }
    }

    void setOffset(std::uint64_t object, std::uint64_t offset) {
        std::uint8_t* at = offsets_.data() + object * offSize_;
        for (std::size_t i = offSize_; i-- > 0;)
            *at++ = static_cast<std::uint8_t>(offset >> (8 * i));
    }

    void put(std::initializer_list<std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes); }

    void flushWhenFull() {
        if (buffer_.size() >= kBufferSize)
            flush();
    }

    bool flush() {
        if (buffer_.empty())
            return true;
        written_ += buffer_.size();
        const bool ok = (*sink_)(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

    std::size_t count_;
    const DictionaryEntryWriter& entry_;
    std::vector<std::uint32_t> refs_; // per entry: its key's object, its value's
    std::vector<std::uint64_t> slots_;
    std::size_t strings_ = 0;
    std::uint64_t objects_ = 1;  // the dictionary
    std::uint64_t bodySize_ = 0; // of the objects after the dictionary
    std::uint8_t refSize_ = 1;
    std::uint8_t offSize_ = 1;
    std::vector<std::uint8_t> offsets_; // the offsets table as written
    const Sink* sink_ = nullptr;
    Data buffer_;
    std::uint64_t written_ = 0;
};

// --- XML through libplist ---------------------------------------------------

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

bool fromNode(plist_t node, std::size_t depth, const PropertyListLimits& limits, std::size_t& count,
              Value& out, Error& error) {
    if (depth > limits.maxDepth) {
        error = plistError(kPropertyListReadLimit, "The property list nests deeper than " +
                                                       std::to_string(limits.maxDepth) + " levels.");
        return false;
    }
    if (++count > limits.maxObjects) {
        error = plistError(kPropertyListReadLimit, "The property list has more objects than the limit of " +
                                                       std::to_string(limits.maxObjects) + ".");
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return true;
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        out = Value(static_cast<std::int64_t>(u));
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        // The XML parser passes the bytes through as they are; malformed
        // UTF-8 becomes U+FFFD, as it does through UTF-16 in binary files.
        out = Value(makeValidUtf8(std::string_view(s ? s : "", s ? len : 0)));
        return true;
    }
    case PLIST_DATA: {
        std::uint64_t len = 0;
        const char* d = plist_get_data_ptr(node, &len);
        const auto* b = reinterpret_cast<const std::uint8_t*>(d);
        out = Value(d ? Data(b, b + len) : Data{});
        return true;
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        out = Value(Date(static_cast<double>(sec) + static_cast<double>(usec) / 1e6));
        return true;
    }
    case PLIST_UID: {
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        out = plistdetail::makeUid(u);
        return true;
    }
    case PLIST_ARRAY: {
        Array items;
        const std::uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Value item;
            if (!fromNode(plist_array_get_item(node, i), depth + 1, limits, count, item, error))
                return false;
            items.push_back(std::move(item));
        }
        out = Value(std::move(items));
        return true;
    }
    case PLIST_DICT: {
        Dictionary dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        while (it) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!key)
                break;
            std::string k = makeValidUtf8(key);
            std::free(key);
            Value v;
            if (!item || !fromNode(item, depth + 1, limits, count, v, error)) {
                ok = false;
                break;
            }
            dict.set(std::move(k), std::move(v));
        }
        std::free(it);
        if (ok)
            out = Value(std::move(dict));
        return ok;
    }
    default:
        error = plistError(kPropertyListReadCorrupt, "The property list holds an unsupported value.");
        return false;
    }
}

plist_t toNode(const Value& v, Error& error) {
    switch (v.type()) {
    case Value::Type::Null:
        error = plistError(kPropertyListWriteInvalid, "A null value has no property-list form.");
        return nullptr;
    case Value::Type::Bool:
        return plist_new_bool(v.asBool() ? 1 : 0);
    case Value::Type::Integer:
        return plist_new_uint(static_cast<std::uint64_t>(v.asInteger()));
    case Value::Type::Real:
        return plist_new_real(v.asReal());
    case Value::Type::Decimal: {
        const std::string text = v.decimalText();
        errno = 0;
        char* end = nullptr;
        const long long i = std::strtoll(text.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0' && !text.empty())
            return plist_new_uint(static_cast<std::uint64_t>(i));
        return plist_new_real(v.asReal());
    }
    case Value::Type::String:
        return plist_new_string(v.asString().c_str());
    case Value::Type::Data: {
        const Data& d = v.asData();
        return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case Value::Type::Date: {
        double s = v.asDate().timeIntervalSinceReferenceDate();
        if (std::isnan(s))
            s = 0;
        s = std::clamp(s, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                       static_cast<double>(std::numeric_limits<std::int32_t>::max()));
        const double whole = std::floor(s);
        return plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>((s - whole) * 1e6));
    }
    case Value::Type::Array: {
        plist_t a = plist_new_array();
        for (const Value& item : v.asArray()) {
            plist_t n = toNode(item, error);
            if (!n) {
                plist_free(a);
                return nullptr;
            }
            plist_array_append_item(a, n);
        }
        return a;
    }
    case Value::Type::Dictionary: {
        plist_t d = plist_new_dict();
        for (const auto& [key, item] : v.asDictionary()) {
            plist_t n = toNode(item, error);
            if (!n) {
                plist_free(d);
                return nullptr;
            }
            plist_dict_set_item(d, key.c_str(), n);
        }
        return d;
    }
    }
    return nullptr;
}

// The XML library parses and frees recursively, so nesting is measured
// before the bytes reach it: a crafted file must not exhaust the stack.
bool xmlNestingWithin(const Data& bytes, std::size_t maxDepth) {
    const char* p = reinterpret_cast<const char*>(bytes.data());
    const std::string_view text(p, bytes.size());
    std::size_t depth = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        std::string_view closer = ">";
        if (rest.substr(0, 4) == "<!--")
            closer = "-->";
        else if (rest.substr(0, 9) == "<![CDATA[")
            closer = "]]>";
        else if (rest.substr(0, 2) == "<?")
            closer = "?>";
        const std::size_t end = text.find(closer, i + 1);
        if (end == std::string_view::npos)
            return true; // unterminated: the parser reports it
        if (closer == ">" && rest.size() > 1 && rest[1] != '!') {
            if (rest[1] == '/') {
                if (depth > 0)
                    --depth;
            } else if (text[end - 1] != '/' && ++depth > maxDepth + 1) {
                return false;
            }
        }
        i = end + closer.size();
    }
    return true;
}

// The XML library keeps integers in 64 bits and wraps larger ones, so an
// <integer> outside the signed 64-bit range is handed to it as a <real>.
// Returns the rewritten bytes, or nothing when no integer needed it.
Data widenHugeIntegers(const Data& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    constexpr std::string_view open = "<integer>", close = "</integer>";
    Data out;
    std::size_t copied = 0, at = 0;
    while ((at = text.find(open, at)) != std::string_view::npos) {
        const std::size_t tag = at;
        const std::size_t start = at + open.size();
        const std::size_t end = text.find('<', start);
        if (end == std::string_view::npos)
            break;
        at = end;
        if (text.substr(end, close.size()) != close)
            continue;
        std::string number(text.substr(start, end - start));
        const std::size_t first = number.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            continue;
        number = number.substr(first, number.find_last_not_of(" \t\r\n") + 1 - first);
        const std::size_t digits = (number[0] == '-' || number[0] == '+') ? 1 : 0;
        if (number.size() == digits || number.find_first_not_of("0123456789", digits) != std::string::npos)
            continue;
        errno = 0;
        ignoreResult(std::strtoll(number.c_str(), nullptr, 10), "only errno is wanted: whether it fits");
        if (errno != ERANGE)
            continue;
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied),
                   bytes.begin() + static_cast<std::ptrdiff_t>(tag));
        const std::string real = "<real>" + number + "</real>";
        out.insert(out.end(), real.begin(), real.end());
        copied = end + close.size();
        at = copied;
    }
    if (copied == 0)
        return {};
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied), bytes.end());
    return out;
}

Result<Value> readXml(const Data& bytes, const PropertyListLimits& limits) {
    std::size_t i = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (i >= bytes.size() || bytes[i] != '<' || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return plistError(kPropertyListReadCorrupt, "The data is not a property list.");
    if (!xmlNestingWithin(bytes, limits.maxDepth))
        return plistError(kPropertyListReadLimit, "The property list nests deeper than " +
                                                      std::to_string(limits.maxDepth) + " levels.");
    const Data widened = widenHugeIntegers(bytes);
    const Data& source = widened.empty() ? bytes : widened;
    if (source.size() > std::numeric_limits<std::uint32_t>::max())
        return plistError(kPropertyListReadLimit, "The property list is too large.");
    plist_t root = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(source.data()), static_cast<std::uint32_t>(source.size()),
                   &root);
    PlistPtr owner(root);
    if (!root)
        return plistError(kPropertyListReadCorrupt, "The XML property list could not be parsed.");
    Value out;
    Error err;
    std::size_t count = 0;
    if (!fromNode(root, 0, limits, count, out, err))
        return err;
    return out;
}

Result<Data> writeXml(const Value& value) {
    Error err;
    PlistPtr root(toNode(value, err));
    if (!root)
        return err;
    char* xml = nullptr;
    std::uint32_t len = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &len);
    if (!xml)
        return plistError(kPropertyListWriteInvalid, "The property list could not be written as XML.");
    Data out(reinterpret_cast<const std::uint8_t*>(xml), reinterpret_cast<const std::uint8_t*>(xml) + len);
    plist_to_xml_free(xml);
    return out;
}

} // namespace

namespace plistdetail {

bool isUid(const Value& v, std::uint64_t* uid) {
    if (!v.isDictionary() || v.asDictionary().size() != 1)
        return false;
    const Value* n = v.asDictionary().find(kUidKey);
    if (!n || !n->isInteger() || n->asInteger() < 0)
        return false;
    if (uid)
        *uid = static_cast<std::uint64_t>(n->asInteger());
    return true;
}

Value makeUid(std::uint64_t uid) {
    Dictionary d;
    d.set(kUidKey, Value(static_cast<std::int64_t>(uid)));
    return Value(std::move(d));
}

Result<Data> writeBinary(const Value& value, bool uids) {
    return BinaryWriter(uids).run(value);
}

Result<Value> readBinary(const Data& bytes, const PropertyListLimits& limits) {
    return BinaryReader(bytes, limits).run();
}

} // namespace plistdetail

Result<Value> PropertyList::read(const Data& bytes, PropertyListFormat* format,
                                 const PropertyListLimits& limits) {
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0) {
        if (format)
            *format = PropertyListFormat::Binary;
        return plistdetail::readBinary(bytes, limits);
    }
    if (format)
        *format = PropertyListFormat::Xml;
    return readXml(bytes, limits);
}

namespace {

// A file that could not be read or written, as a property-list error that
// keeps the file error's user info (path, errno), and the file error under
// it: its words for people are this one's (errorText()).
Error fileError(const Error& underlying) {
    Dictionary info = underlying.userInfo;
    info.set(kUnderlyingErrorKey, underlying.asValue());
    return Error(kPropertyListErrorDomain, kPropertyListFileError, std::move(info));
}

} // namespace

Result<Value> PropertyList::readFile(const std::filesystem::path& path, PropertyListFormat* format) {
    Result<Data> bytes = FileManager::readFile(path);
    if (!bytes)
        return fileError(bytes.error());
    Result<Value> v = read(*bytes, format);
    if (!v) {
        Error error = std::move(v).error();
        error.userInfo.set("NSFilePath", Value(path.string()));
        return error;
    }
    return v;
}

Status PropertyList::readDictionaryEntries(const std::filesystem::path& path,
                                           const std::function<void(std::size_t count)>& begin,
                                           const DictionaryEntryReader& entry) {
    return readDictionaryItems(path, begin, [&entry](std::string_view key, const DictionaryEntryItem& value) {
        if (const auto* text = std::get_if<std::string_view>(&value))
            entry(key, Value(*text));
        else
            entry(key, std::get<std::reference_wrapper<const Value>>(value).get());
    });
}

Status PropertyList::readDictionaryItems(const std::filesystem::path& path,
                                         const std::function<void(std::size_t count)>& begin,
                                         const DictionaryItemReader& entry) {
    Result<Data> bytes = FileManager::readFile(path);
    if (!bytes)
        return fileError(bytes.error());
    Status read = readDictionaryItems(*bytes, begin, entry);
    if (!read) {
        Error error = std::move(read).error();
        error.userInfo.set("NSFilePath", Value(path.string()));
        return error;
    }
    return {};
}

Status PropertyList::readDictionaryItems(const Data& bytes,
                                         const std::function<void(std::size_t count)>& begin,
                                         const DictionaryItemReader& entry) {
    Status read;
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0) {
        read = BinaryReader(bytes, {}).forEachEntry(begin, entry);
    } else if (Result<Value> value = readXml(bytes, {}); !value) {
        read = std::move(value).error();
    } else if (!value->isDictionary()) {
        read = plistError(kPropertyListReadCorrupt, "The property list is not a dictionary.");
    } else {
        begin(value->asDictionary().size());
        for (const auto& [key, item] : value->asDictionary())
            entry(key, item.isString() ? DictionaryEntryItem(item.stringView())
                                       : DictionaryEntryItem(std::cref(item)));
    }
    return read;
}

Result<Data> PropertyList::write(const Value& value, PropertyListFormat format) {
    if (format == PropertyListFormat::Binary)
        return plistdetail::writeBinary(value, false);
    return writeXml(value);
}

namespace {

Status writeBytesToFile(const std::filesystem::path& path, const Data& bytes) {
    if (Status written = FileManager::atomicWrite(path, bytes); !written)
        return fileError(written.error());
    return {};
}

} // namespace

Status PropertyList::writeFile(const std::filesystem::path& path, const Value& value,
                               PropertyListFormat format) {
    return writeBytesToFile(path, FND_TRY(write(value, format)));
}

Data PropertyList::writeDictionaryEntries(std::size_t count, const DictionaryEntryWriter& entry) {
    DictionaryEntriesWriter writer(count, entry);
    Data out;
    out.reserve(writer.number());
    writer.write([&out](const std::uint8_t* bytes, std::size_t size) {
        out.insert(out.end(), bytes, bytes + size);
        return true;
    });
    return out;
}

Status PropertyList::writeDictionaryEntriesToFile(const std::filesystem::path& path, std::size_t count,
                                                  const DictionaryEntryWriter& entry) {
    DictionaryEntriesWriter writer(count, entry);
    writer.number();
    if (Status written =
            FileManager::atomicWriteStream(path,
                                           [&writer](const FileManager::ByteSink& sink) {
                                               writer.write(sink); // a failed write is the file's error
                                               return Status();
                                           });
        !written)
        return fileError(written.error());
    return {};
}

} // namespace fnd
