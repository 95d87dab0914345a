/*
 * Implements Value, a 16-byte tagged value whose strings, boxed decimals, data and containers live
 * in reference-counted blocks. It also implements ValueArena, which carves those blocks out of
 * chunked regions, and the insertion-ordered Dictionary. A heap block is deleted when its count
 * reaches zero. An arena block carries its region's address just before it, and on release it
 * gives one hold back to that region; when the region's last hold goes, its chunks are freed or
 * kept as spares. Array elements and dictionary entries use EntryAllocator, which reads a
 * thread-local arena pointer that is set only while reserveInRegion runs.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Calendar.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

namespace fnd {

namespace {

// Returned by reference from asData, asArray and asDictionary for values of another type, so those
// accessors never allocate.
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;

// Leading-number parse in the manner of a string's intValue/doubleValue:
// skips leading white space, reads an optional sign and digits, ignores the rest.
double parseLeadingReal(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    char* end = nullptr;
    double d = std::strtod(p, &end);
    // end == p means no number was read: "  3.5kg" gives 3.5, while "kg" gives 0.
    return end == p ? 0.0 : d;
}

std::int64_t parseLeadingInteger(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    errno = 0;
    char* end = nullptr;
    // Reads base 10 only; "-12abc" gives -12, and text beyond int64 comes back clamped by strtoll.
    long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return 0;
    return v;
}

// Whole values below 1e15 in magnitude print with no fraction or exponent (3.0 gives "3"). Others
// take the fewest %g significant digits that strtod reads back to the same double, so 0.1 stops at
// precision 1 with "0.1".
std::string realText(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    // Shortest text that reads back as the same double.
    char buf[40];
    // Seventeen significant digits always round-trip a double, so buf holds a text that reads back
    // equal by the last pass at the latest.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d)
            break;
    }
    return buf;
}

void describe(const Value& v, std::string& out, int indent);

void appendIndent(std::string& out, int indent) { out.append(static_cast<std::size_t>(indent) * 4, ' '); }

// Decides whether describeNested quotes a string: an empty string is quoted, as is any string with
// a byte other than a letter, digit, _ . $ / : or a byte of 0x80 and up. So "a b" is quoted and
// "key_1" is not.
bool needsQuotes(std::string_view s) {
    if (s.empty())
        return true;
    return std::any_of(s.begin(), s.end(), [](unsigned char c) {
        return !(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c == ':' || c >= 0x80);
    });
}

void describeNested(const Value& v, std::string& out, int indent) {
    // Only nested strings are quoted, with a backslash put before each quote and each backslash; a
    // top-level string goes through describe unquoted.
    if (v.isString() && needsQuotes(v.stringView())) {
        out += '"';
        for (char c : v.stringView()) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    } else {
        describe(v, out, indent);
    }
}

// Appends v's text to out, indenting container items by four spaces per level. Bools print as 1 or
// 0, and reals and decimals share decimalText.
void describe(const Value& v, std::string& out, int indent) {
    switch (v.type()) {
    case Value::Type::Null:
        out += "<null>";
        break;
    case Value::Type::Bool:
        out += v.asBool() ? "1" : "0";
        break;
    case Value::Type::Integer:
        out += std::to_string(v.asInteger());
        break;
    case Value::Type::Real:
    case Value::Type::Decimal:
        out += v.decimalText();
        break;
    case Value::Type::String:
        out += v.stringView();
        break;
    case Value::Type::Data: {
        static const char* hex = "0123456789abcdef";
        out += '<';
        const Data& d = v.asData();
        for (std::size_t i = 0; i < d.size(); ++i) {
            // Groups the hex digits by four bytes: bytes 01 02 03 04 05 print as <01020304 05>.
            if (i && i % 4 == 0)
                out += ' ';
            out += hex[d[i] >> 4];
            out += hex[d[i] & 15];
        }
        out += '>';
        break;
    }
    case Value::Type::Date: {
        // Counted here, not by the C library, whose first conversion of a
        // time reads the system's zone (TZ's file, a pipe there waited for).
        const double seconds = std::floor(v.asDate().unixTime());
        // Years that fit an int.
        if (!(std::fabs(seconds) < 6e16)) {
            out += "(no date)";
            break;
        }
        const auto whole = static_cast<long>(seconds);
        const long day = floorDiv(whole, 86400), second = whole - day * 86400;
        const YearMonthDay date = civilFromDays(day);
        char buf[64];
        // The time is printed as UTC, so the zone is always +0000; hours, minutes and seconds all
        // come from the second within the day.
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02ld:%02ld:%02ld +0000", date.year, date.month,
                      date.day, second / 3600, second / 60 % 60, second % 60);
        out += buf;
        break;
    }
    case Value::Type::Array: {
        out += "(\n";
        const Array& a = v.asArray();
        for (std::size_t i = 0; i < a.size(); ++i) {
            appendIndent(out, indent + 1);
            describeNested(a[i], out, indent + 1);
            // Items are separated by ",\n" and the last ends with a bare newline; an empty array
            // at indent 0 prints "(\n)".
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        appendIndent(out, indent);
        out += ')';
        break;
    }
    case Value::Type::Dictionary: {
        out += "{\n";
        for (const auto& [key, value] : v.asDictionary()) {
            appendIndent(out, indent + 1);
            // Keys are wrapped as string values so they get the same quoting as nested strings.
            describeNested(Value(key), out, indent + 1);
            out += " = ";
            describeNested(value, out, indent + 1);
            out += ";\n";
        }
        appendIndent(out, indent);
        out += '}';
        break;
    }
    }
}

} // namespace

// The tag, the 4-byte length and the 8-byte bits together fill 16 bytes.
static_assert(sizeof(Value) == 16, "stores keep millions of values");

struct Value::Shared {
    // Starts at 1 for the value that makes the block; inRegion decides whether release deletes the
    // box or hands it back to its region.
    std::atomic<std::uint32_t> refs{1};
    bool lent = false;     // containers: a mutable reference to the items was handed out
    bool inRegion = false; // made by a ValueArena: its memory is the region's
};

template <typename T>
struct Value::Box : Shared {
    // The items follow the Shared header; release casts the header back to the Box of the value's
    // own type before destroying it.
    explicit Box(T&& t) : items(std::move(t)) {}
    explicit Box(const T& t) : items(t) {}
    T items;
};

// Alone in its block with the characters after it: one allocation for a
// string of any length.
struct Value::StringBlock {
    std::atomic<std::uint32_t> refs{1};
    bool inRegion = false;
    // The block is allocated with the string's size in extra bytes, and chars() points just past
    // the header, where those bytes start; no terminator is written.
    char* chars() { return reinterpret_cast<char*>(this + 1); }
};

// The memory of a ValueArena's blocks: chunks, and the number of blocks (and
// the arena while it still allocates here) that hold on to them. Every block
// is preceded by the region's address.
struct ValueArena::Region {
    // Starts at 1 for the arena itself; the arena later drops that hold together with the holds it
    // counted ahead and never used.
    std::atomic<std::size_t> holders{1};
    std::vector<std::pair<char*, std::size_t>> chunks;

    // The eight bytes before each block hold the Region pointer, or zero for heap entries. They
    // also keep blocks 8-aligned, because allocate rounds every size up to 8.
    static constexpr std::size_t kPrefix = 8;
    // Chunks grow with the document (small answers stay small) up to this
    // size, which the allocator still serves from its heap.
    static constexpr std::size_t kLargestChunk = 64 * 1024;

    // Largest chunks of regions that went, for the next documents: a
    // program that reads answer after answer reuses the same memory instead
    // of the heap giving pages back and faulting them in again. As many as
    // the region of a 600 KB answer takes (about 3 MiB), so reading answers
    // of that size one after another faults no new pages in.
    struct SpareChunks {
        static constexpr std::size_t kMaxKept = 64; // 4 MiB
        std::mutex mutex;
        // Each kept chunk is exactly kLargestChunk bytes, because letGo keeps no other size.
        std::vector<char*> chunks;
        ~SpareChunks() {
            for (char* chunk : chunks)
                ::operator delete(chunk);
        }
    };
    static SpareChunks& spares() {
        static SpareChunks s;
        return s;
    }
    // Returns a kept 64 KiB chunk, or null when none is left.
    static char* takeSpare() {
        SpareChunks& s = spares();
        std::lock_guard lock(s.mutex);
        if (s.chunks.empty())
            return nullptr;
        char* chunk = s.chunks.back();
        s.chunks.pop_back();
        return chunk;
    }

    static void letGo(Region* region, std::size_t holds = 1) {
        // fetch_sub returns the count from before the subtraction, so only the caller that brings
        // it to zero frees the region. For example, with 3 holders, letGo(r, 2) leaves 1 and
        // returns.
        if (region->holders.fetch_sub(holds, std::memory_order_acq_rel) != holds)
            return;
        SpareChunks& s = spares();
        std::unique_lock lock(s.mutex);
        for (auto [chunk, size] : region->chunks) {
            // Only full-sized chunks are kept, since takeSpare hands chunks out as kLargestChunk
            // bytes; smaller chunks, and any past the 64 kept, go back to the heap.
            if (size == kLargestChunk && s.chunks.size() < SpareChunks::kMaxKept)
                s.chunks.push_back(chunk);
            else
                ::operator delete(chunk);
        }
        // The spare list's lock is dropped before the Region object is deleted, because nothing
        // else can reach that object once its count is zero.
        lock.unlock();
        delete region;
    }
    // Hands back the memory of a block the region made.
    static void releaseBlock(void* block) {
        Region* region;
        // Copies the pointer out of the prefix bytes rather than reading them through a pointer
        // cast.
        std::memcpy(&region, static_cast<char*>(block) - kPrefix, sizeof region);
        letGo(region);
    }
};

void Value::adoptString(std::string_view s) {
    // length_ equal to kInlineInteger marks an inline decimal, so a string's length must stay
    // below that value.
    if (s.size() >= kInlineInteger)
        throw std::length_error("fnd::Value: string over 4 GiB");
    // One allocation holds both the header and the characters; placement new builds the header
    // with refs 1 and inRegion false.
    auto* block = new (::operator new(sizeof(StringBlock) + s.size())) StringBlock;
    if (!s.empty())
        std::memcpy(block->chars(), s.data(), s.size());
    type_ = Type::String;
    length_ = static_cast<std::uint32_t>(s.size());
    bits_ = reinterpret_cast<std::uintptr_t>(block);
}

namespace {
template <typename Block> std::atomic<std::uint32_t>& refsOf(std::uint64_t bits) {
    return reinterpret_cast<Block*>(static_cast<std::uintptr_t>(bits))->refs;
}
} // namespace

void Value::retain() const noexcept {
    (type_ == Type::String ? refsOf<StringBlock>(bits_) : refsOf<Shared>(bits_))
        .fetch_add(1, std::memory_order_relaxed);
}

template <typename T>
void Value::adopt(Type type, Box<T>* box) {
    type_ = type;
    bits_ = reinterpret_cast<std::uintptr_t>(box);
}

Value::Shared* Value::shared() const {
    return reinterpret_cast<Shared*>(static_cast<std::uintptr_t>(bits_));
}

template <typename T>
Value::Box<T>* Value::box() const {
    return reinterpret_cast<Box<T>*>(static_cast<std::uintptr_t>(bits_));
}

void Value::release() noexcept {
    auto& refs = type_ == Type::String ? refsOf<StringBlock>(bits_) : refsOf<Shared>(bits_);
    // The only holder needs no atomic decrement: no other thread can take a
    // reference to a block it does not hold.
    if (refs.load(std::memory_order_acquire) != 1 && refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Reached only by the last holder. shared() is read for every type, but only the non-string
    // cases below use it.
    Shared* shared = this->shared();
    switch (type_) {
    case Type::String: {
        auto* block = reinterpret_cast<StringBlock*>(static_cast<std::uintptr_t>(bits_));
        // inRegion is read before the destructor runs, because the block's bytes are not read
        // after that.
        const bool inRegion = block->inRegion;
        block->~StringBlock();
        if (inRegion)
            ValueArena::Region::releaseBlock(block);
        else
            ::operator delete(static_cast<void*>(block));
        break;
    }
    case Type::Decimal:
        // Only boxed decimals reach this case: for inline decimals holdsShared is false, so they
        // never call release.
        destroyBox(static_cast<Box<std::string>*>(shared));
        break;
    case Type::Data:
        destroyBox(static_cast<Box<Data>*>(shared));
        break;
    case Type::Array:
        destroyBox(static_cast<Box<Array>*>(shared));
        break;
    case Type::Dictionary:
        destroyBox(static_cast<Box<Dictionary>*>(shared));
        break;
    // Null, bool, integer, real and date own no block.
    default:
        break;
    }
}

template <typename T> void Value::destroyBox(Box<T>* box) noexcept {
    // A heap box is deleted. A region box only runs its destructor and gives back its hold,
    // because its memory belongs to a chunk of the region.
    if (!box->inRegion) {
        delete box;
        return;
    }
    box->~Box<T>();
    ValueArena::Region::releaseBlock(box);
}

namespace {

// The integer a canonical decimal text names when it is one of int64's
// range: "0", or an optional minus and digits without a leading zero.
std::optional<std::int64_t> canonicalInteger(std::string_view text) {
    // For example, "-12" gives -12; "012" and "-0" give nullopt because they are not canonical;
    // "1.5" fails at the '.'; and 20 digits fail the length check.
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t digits = text.size() - i;
    if (digits == 0 || digits > 19 || (text[i] == '0' && (digits > 1 || i == 1)))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[k] - '0');
    }
    // 19 digits do not overflow 64 bits; the sign's range decides.
    if (i == 1) {
        // INT64_MIN's magnitude is INT64_MAX + 1, so "-9223372036854775808" passes, and 0 -
        // magnitude wraps to INT64_MIN in unsigned arithmetic.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1)
            return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

} // namespace

Value::Value(Decimal d) {
    // A canonical integer text becomes an inline decimal with no text block, so "12" and
    // Value::decimal(12) end up alike; "12.0" keeps its text.
    if (const std::optional<std::int64_t> integer = canonicalInteger(d.text)) {
        *this = decimal(*integer);
        return;
    }
    adopt(Type::Decimal, new Box<std::string>(std::move(d.text)));
}

Value Value::decimal(std::int64_t integer) {
    Value v;
    v.type_ = Type::Decimal;
    // length_ set to kInlineInteger marks the inline form, and bits_ holds the integer's
    // two's-complement bits.
    v.length_ = kInlineInteger;
    v.bits_ = static_cast<std::uint64_t>(integer);
    return v;
}
// ---------------------------------------------------------------- ValueArena

ValueArena::~ValueArena() {
    reset();
}

void ValueArena::reset() {
    // Gives back the arena's own hold plus every hold counted ahead but not handed to a block.
    // Blocks still alive keep the region until they go, and the next allocation starts a new
    // region with a 4096-byte chunk.
    if (region_)
        Region::letGo(region_, 1 + unusedHolds_);
    unusedHolds_ = 0;
    region_ = nullptr;
    next_ = end_ = nullptr;
    chunkSize_ = 0;
}

namespace {
// How many blocks' holds on a region an arena counts at once.
constexpr std::size_t kHoldsAhead = std::size_t(1) << 32;
} // namespace

// Most blocks fit the current chunk: this part stays small enough to be
// made part of each caller.
inline void* ValueArena::allocate(std::size_t bytes) {
    // Each block takes the 8-byte prefix plus its size rounded up to 8: a 13-byte request uses 8 +
    // 16 = 24 bytes.
    const std::size_t need = Region::kPrefix + ((bytes + 7) & ~std::size_t(7));
    // Before the first region, next_ and end_ are both null and unusedHolds_ is 0, so the first
    // allocation always takes the slow path.
    if (static_cast<std::size_t>(end_ - next_) < need || unusedHolds_ == 0) [[unlikely]]
        return allocateSlow(need);
    char* block = next_ + Region::kPrefix;
    // Stores the region pointer in the prefix, where releaseBlock and freeEntries read it back.
    std::memcpy(next_, &region_, sizeof region_);
    next_ += need;
    // The block takes one of the holds counted ahead, so no atomic update happens here.
    --unusedHolds_;
    return block;
}

void* ValueArena::allocateSlow(std::size_t need) {
    if (!region_ || static_cast<std::size_t>(end_ - next_) < need) {
        // In PerChunk mode a full chunk ends its region: the arena gives back its holds and makes
        // a new Region for the next chunk, so a block kept later holds on to only its own chunk.
        if (region_ && perChunk_) {
            // The full chunk's region goes with its last block.
            Region::letGo(region_, 1 + unusedHolds_);
            region_ = nullptr;
        }
        if (!region_) {
            region_ = new Region;
            // holders becomes 1 + kHoldsAhead: the arena's own hold plus a stock of 2^32 holds for
            // blocks to take one at a time.
            region_->holders.fetch_add(kHoldsAhead, std::memory_order_relaxed);
            unusedHolds_ = kHoldsAhead;
        }
        // Chunk sizes double, 4096, 8192 and so on, up to 64 KiB. Only reset() sets chunkSize_
        // back to zero, so in PerChunk mode the size keeps growing across regions.
        chunkSize_ = std::min<std::size_t>(chunkSize_ ? chunkSize_ * 2 : 4096, Region::kLargestChunk);
        // A spare is always kLargestChunk bytes, so one is taken only when the block fits in it,
        // even while chunkSize_ is still small.
        char* chunk = need <= Region::kLargestChunk ? Region::takeSpare() : nullptr;
        std::size_t size = Region::kLargestChunk;
        if (!chunk) {
            // A block larger than the chunk size gets a chunk of exactly its own size; a
            // 100000-byte need gives a 100000-byte chunk, which letGo later deletes instead of
            // keeping.
            size = std::max(chunkSize_, need);
            chunk = static_cast<char*>(::operator new(size));
        }
        region_->chunks.emplace_back(chunk, size);
        next_ = chunk;
        end_ = chunk + size;
    }
    char* block = next_ + Region::kPrefix;
    std::memcpy(next_, &region_, sizeof region_);
    next_ += need;
    // Reached when the chunk had room but the stock of holds ran out: another kHoldsAhead holds
    // are counted before this block takes one.
    if (unusedHolds_ == 0) {
        region_->holders.fetch_add(kHoldsAhead, std::memory_order_relaxed);
        unusedHolds_ = kHoldsAhead;
    }
    --unusedHolds_;
    return block;
}

Value ValueArena::string(std::string_view s) {
    if (s.size() >= Value::kInlineInteger)
        throw std::length_error("fnd::Value: string over 4 GiB");
    auto* block = new (allocate(sizeof(Value::StringBlock) + s.size())) Value::StringBlock;
    // The mark makes release hand this block to releaseBlock instead of ::operator delete.
    block->inRegion = true;
    if (!s.empty())
        std::memcpy(block->chars(), s.data(), s.size());
    Value v;
    v.type_ = Value::Type::String;
    v.length_ = static_cast<std::uint32_t>(s.size());
    v.bits_ = reinterpret_cast<std::uintptr_t>(block);
    return v;
}

template <typename T> Value ValueArena::boxed(T&& items) {
    static_assert(!std::is_reference_v<T>, "the items are moved in");
    // The items are moved into the box, but their own storage (an Array's elements, a string's
    // characters) stays where it was already allocated.
    auto* box = new (allocate(sizeof(Value::Box<T>))) Value::Box<T>(std::move(items));
    box->inRegion = true;
    Value v;
    if constexpr (std::is_same_v<T, Array>)
        v.adopt(Value::Type::Array, box);
    else if constexpr (std::is_same_v<T, Dictionary>)
        v.adopt(Value::Type::Dictionary, box);
    else
        v.adopt(Value::Type::Decimal, box);
    return v;
}

Value ValueArena::decimal(Decimal d, bool mayBeWhole) {
    // With mayBeWhole false, "12" stays a boxed text instead of becoming inline, unlike what
    // Value(Decimal) does.
    if (mayBeWhole)
        if (const std::optional<std::int64_t> integer = canonicalInteger(d.text))
            return Value::decimal(*integer);
    return boxed(std::move(d.text));
}

namespace {
// The arena whose region a container being made takes its items' memory
// from (only while it reserves them).
thread_local ValueArena* tlsEntriesArena = nullptr;
} // namespace

void* valuedetail::allocateEntries(std::size_t bytes) {
    if (ValueArena* arena = tlsEntriesArena)
        return arena->allocate(bytes);
    // Heap entries get a zeroed prefix, so freeEntries finds no region and deletes the whole
    // block, prefix included.
    char* block = static_cast<char*>(::operator new(bytes + ValueArena::Region::kPrefix));
    std::memset(block, 0, ValueArena::Region::kPrefix);
    return block + ValueArena::Region::kPrefix;
}

void valuedetail::freeEntries(void* block) noexcept {
    char* start = static_cast<char*>(block) - ValueArena::Region::kPrefix;
    ValueArena::Region* region;
    std::memcpy(&region, start, sizeof region);
    // A block from a region gives back one hold; its bytes stay in the chunk until the whole
    // region goes.
    if (region)
        ValueArena::Region::letGo(region);
    else
        ::operator delete(start);
}

namespace {
// Reserves `n` items of a container whose memory comes from `arena`.
template <typename Items> void reserveInRegion(Items& items, std::size_t n, ValueArena* arena) {
    // Only the reserve draws on the arena. Later growth of the container comes from the heap, and
    // each block's prefix tells freeEntries which kind it is.
    tlsEntriesArena = arena;
    try {
        items.reserve(n);
    } catch (...) {
        // The pointer is cleared on failure too, so no later container made on this thread takes
        // memory from this arena.
        tlsEntriesArena = nullptr;
        throw;
    }
    tlsEntriesArena = nullptr;
}
} // namespace

template <typename Key>
Value ValueArena::dictionaryOf(std::span<std::pair<Key, Value>> entries, bool distinctKeys) {
    Dictionary dictionary;
    // Reserving every entry up front lets the emplace_back calls below fill the region block
    // without reallocating.
    reserveInRegion(dictionary.entries_, entries.size(), this);
    if (distinctKeys) {
        for (auto& entry : entries)
            dictionary.entries_.emplace_back(std::move(entry.first), std::move(entry.second));
        // This path skips set's lookups, so the index is built once at the end, and only when
        // there are more than kIndexThreshold (12) entries.
        if (dictionary.entries_.size() > Dictionary::kIndexThreshold)
            dictionary.rebuildIndex();
    } else {
        for (auto& entry : entries)
            dictionary.set(std::string(std::move(entry.first)), std::move(entry.second));
    }
    return boxed(std::move(dictionary));
}

Value ValueArena::dictionary(std::span<std::pair<std::string, Value>> entries, bool distinctKeys) {
    return dictionaryOf(entries, distinctKeys);
}

Value ValueArena::dictionary(std::span<std::pair<std::string_view, Value>> entries, bool distinctKeys) {
    return dictionaryOf(entries, distinctKeys);
}

Value ValueArena::array(Array a) {
    return boxed(std::move(a));
}

Value ValueArena::array(std::span<Value> elements) {
    Array array;
    // All elements fit in the reserved region block, so the push_back calls below never
    // reallocate.
    reserveInRegion(array, elements.size(), this);
    for (Value& element : elements)
        array.push_back(std::move(element));
    return boxed(std::move(array));
}

Value ValueArena::dictionary(Dictionary d) {
    return boxed(std::move(d));
}

Value::Value(const char* s) { adoptString(s); }
Value::Value(std::string_view s) { adoptString(s); }
Value::Value(std::string s) { adoptString(s); }
Value::Value(Data d) { adopt(Type::Data, new Box<Data>(std::move(d))); }
Value::Value(Array a) { adopt(Type::Array, new Box<Array>(std::move(a))); }
Value::Value(Dictionary d) { adopt(Type::Dictionary, new Box<Dictionary>(std::move(d))); }

Value::Value(unsigned long long i) {
    // Values above INT64_MAX become a boxed decimal with their exact digits: 2^64 - 1 keeps
    // "18446744073709551615".
    if (i <= static_cast<unsigned long long>(INT64_MAX)) {
        type_ = Type::Integer;
        bits_ = i;
    } else {
        adopt(Type::Decimal, new Box<std::string>(std::to_string(i)));
    }
}

Value::Value(const Value& other) : type_(other.type_), length_(other.length_), bits_(other.bits_) {
    // Copying the bits takes a reference; unshareLent then swaps a lent container for a fresh
    // copy, so writes through the lent reference do not reach this copy.
    if (holdsShared()) {
        retain();
        unshareLent();
    }
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // Copy-and-swap: other is retained before the old contents leave with copy's destructor,
        // so a value nested inside this one is still held when they go.
        Value copy(other);
        std::swap(type_, copy.type_);
        std::swap(length_, copy.length_);
        std::swap(bits_, copy.bits_);
    }
    return *this;
}

void Value::unshareLent() {
    if (type_ == Type::Array && box<Array>()->lent) {
        // The new Box copies the items with lent false, and release drops the reference the copy
        // constructor just took, leaving the original's count as it was.
        auto* own = new Box<Array>(box<Array>()->items);
        release();
        adopt(Type::Array, own);
    } else if (type_ == Type::Dictionary && box<Dictionary>()->lent) {
        auto* own = new Box<Dictionary>(box<Dictionary>()->items);
        release();
        adopt(Type::Dictionary, own);
    }
}

Value Value::stringSharedWith(std::string_view s, Value& copy) {
    Value made(s);
    // No other thread can see the new block yet.
    refsOf<StringBlock>(made.bits_).store(2, std::memory_order_relaxed);
    Value second;
    second.type_ = Type::String;
    second.length_ = made.length_;
    second.bits_ = made.bits_;
    // The move assignment lets go of whatever copy held before.
    copy = std::move(second);
    return made;
}

const Value& Value::null() {
    // A function-local static that every missed lookup returns by reference.
    static const Value n;
    return n;
}

bool Value::isNumber() const {
    Type t = type();
    return t == Type::Bool || t == Type::Integer || t == Type::Real || t == Type::Decimal;
}

bool Value::asBool(bool fallback) const {
    switch (type()) {
    case Type::Bool:
        return bits_ != 0;
    case Type::Integer:
        return bits_ != 0;
    case Type::Real:
        return std::bit_cast<double>(bits_) != 0;
    case Type::Decimal:
        // Inline decimals test their integer, and boxed ones parse the text's leading number, so
        // "0.0" reads as false and "0.5" as true.
        if (isInlineDecimal())
            return bits_ != 0;
        return parseLeadingReal(box<std::string>()->items) != 0;
    case Type::String: {
        // A string's boolValue: "Y", "y", "T", "t" or a non-zero digit after
        // optional white space, sign and zeros.
        const std::string_view s = stringView();
        std::size_t i = s.find_first_not_of(" \t\n\r");
        if (i == std::string::npos)
            return false;
        char c = s[i];
        // For example, "  -007" skips the space, sign and zeros to reach '7' and is true, while
        // "0" and "no" are false.
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
            return true;
        if (c == '+' || c == '-')
            ++i;
        while (i < s.size() && s[i] == '0')
            ++i;
        return i < s.size() && s[i] >= '1' && s[i] <= '9';
    }
    default:
        return fallback;
    }
}

std::int64_t Value::asInteger(std::int64_t fallback) const {
    switch (type()) {
    case Type::Bool:
        return bits_ != 0 ? 1 : 0;
    case Type::Integer:
        return static_cast<std::int64_t>(bits_);
    case Type::Real: {
        double d = std::bit_cast<double>(bits_);
        if (std::isnan(d))
            return 0;
        // Reals at or beyond ±9.2e18 clamp to int64's limits, NaN gives 0, and other reals
        // truncate toward zero (-2.7 gives -2).
        if (d >= 9.2e18)
            return INT64_MAX;
        if (d <= -9.2e18)
            return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    case Type::Decimal: {
        if (isInlineDecimal())
            return static_cast<std::int64_t>(bits_);
        const std::string& t = box<std::string>()->items;
        // A text with no '.', 'e' or 'E' is parsed straight as an integer, keeping precision
        // beyond 2^53. Other texts go through a double and the clamping above, so "1e30" gives
        // INT64_MAX.
        if (t.find_first_of(".eE") == std::string::npos)
            return parseLeadingInteger(t);
        return Value(parseLeadingReal(t)).asInteger();
    }
    case Type::String:
        return parseLeadingInteger(asString()); // NUL-terminated for strtoll
    default:
        return fallback;
    }
}

double Value::asReal(double fallback) const {
    switch (type()) {
    case Type::Bool:
        return bits_ != 0 ? 1 : 0;
    case Type::Integer:
        return static_cast<double>(static_cast<std::int64_t>(bits_));
    case Type::Real:
        return std::bit_cast<double>(bits_);
    case Type::Decimal:
        if (isInlineDecimal())
            return static_cast<double>(static_cast<std::int64_t>(bits_));
        return parseLeadingReal(box<std::string>()->items);
    case Type::String:
        return parseLeadingReal(asString()); // NUL-terminated for strtod
    default:
        return fallback;
    }
}

std::string_view Value::stringView() const {
    if (type_ == Type::String)
        return {reinterpret_cast<StringBlock*>(static_cast<std::uintptr_t>(bits_))->chars(), length_};
    return {};
}

std::string Value::decimalText() const {
    switch (type()) {
    case Type::Decimal:
        if (isInlineDecimal())
            return std::to_string(static_cast<std::int64_t>(bits_));
        return box<std::string>()->items;
    case Type::Real:
        return realText(std::bit_cast<double>(bits_));
    case Type::Integer:
        return std::to_string(static_cast<std::int64_t>(bits_));
    case Type::Bool:
        return bits_ != 0 ? "1" : "0";
    default:
        return {};
    }
}

const Data& Value::asData() const {
    if (type_ == Type::Data)
        return box<Data>()->items;
    return kEmptyData;
}

Date Value::asDate(Date fallback) const {
    if (type_ == Type::Date)
        return Date(std::bit_cast<double>(bits_));
    return fallback;
}

const Array& Value::asArray() const {
    if (type_ == Type::Array)
        return box<Array>()->items;
    return kEmptyArray;
}

const Dictionary& Value::asDictionary() const {
    if (type_ == Type::Dictionary)
        return box<Dictionary>()->items;
    return kEmptyDictionary;
}

template <typename T>
T& Value::lend() {
    constexpr Type type = std::is_same_v<T, Array> ? Type::Array : Type::Dictionary;
    // A value of any other type, null included, is replaced by an empty container; a container
    // with more than one holder is copied first, so writes reach only this value.
    if (type_ != type) {
        *this = Value(T());
    } else if (box<T>()->refs.load(std::memory_order_acquire) > 1) {
        auto* own = new Box<T>(box<T>()->items);
        release();
        adopt(type, own);
    }
    // lent stays true for the life of the box, so every later copy of this value gets its own
    // container through unshareLent.
    box<T>()->lent = true;
    return box<T>()->items;
}

Array& Value::mutableArray() { return lend<Array>(); }

Dictionary& Value::mutableDictionary() { return lend<Dictionary>(); }

const Value& Value::operator[](std::string_view key) const {
    if (type_ == Type::Dictionary)
        return box<Dictionary>()->items.get(key);
    return null();
}

const Value& Value::operator[](std::size_t index) const {
    if (type_ == Type::Array && index < box<Array>()->items.size())
        return box<Array>()->items[index];
    return null();
}

std::string Value::description() const {
    std::string out;
    describe(*this, out, 0);
    return out;
}

namespace {

// Whether the real `d` is exactly the integer `i`.
bool realIsInteger(double d, std::int64_t i) {
    // 2^63 is exact as a double; every double below it in magnitude that has
    // no fraction converts to int64 without loss.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
        return false;
    return static_cast<std::int64_t>(d) == i;
}

// The exact integer a decimal's text names, when it is a plain integer.
std::optional<std::int64_t> decimalInteger(const std::string& text, bool& plainInteger) {
    // plainInteger holds for an optional sign followed by one or more digits: "+12" and "007"
    // count, but "1.0" and "-" do not.
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    plainInteger = i < text.size() && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
    if (!plainInteger)
        return std::nullopt;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // ERANGE means the digits fall outside int64, so this decimal equals no integer value.
    if (errno == ERANGE)
        return std::nullopt; // beyond every int64
    return v;
}

} // namespace

bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        if (type() == Type::Decimal && other.type() == Type::Decimal)
            return decimalText() == other.decimalText() || asReal() == other.asReal();
        const auto integral = [](Type t) { return t == Type::Integer || t == Type::Bool; };
        if (integral(type()) && integral(other.type()))
            return asInteger() == other.asInteger();
        // For an integral value against a non-integral one, a plain-integer decimal compares
        // exactly: "9007199254740993" equals that integer but not 9007199254740992. Otherwise the
        // other side must be a whole double that equals the integer.
        if (integral(type()) != integral(other.type())) {
            const Value& whole = integral(type()) ? *this : other;
            const Value& rest = integral(type()) ? other : *this;
            if (rest.type() == Type::Decimal) {
                bool plain = false;
                const std::optional<std::int64_t> exact = decimalInteger(rest.decimalText(), plain);
                if (plain)
                    return exact && *exact == whole.asInteger();
            }
            return realIsInteger(rest.asReal(), whole.asInteger());
        }
        // Only real against real, or real against decimal, is left, and both compare by double
        // value.
        return asReal() == other.asReal();
    }
    // Non-numbers of different types, and a number against a non-number, are unequal.
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Null:
        return true;
    case Type::String:
        return stringView() == other.stringView();
    case Type::Data:
        return asData() == other.asData();
    case Type::Date:
        return asDate() == other.asDate();
    case Type::Array:
        return asArray() == other.asArray();
    case Type::Dictionary:
        return asDictionary() == other.asDictionary();
    default:
        return false;
    }
}

Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        // Copies first and then moves, so a copy that throws leaves this dictionary as it was.
        Dictionary copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& e : entries)
        set(e.first, e.second);
}

std::ptrdiff_t Dictionary::indexOf(std::string_view key) const {
    // With an index (more than 12 entries) the hash map answers; otherwise a linear scan of the
    // entries in insertion order does.
    if (index_) {
        auto it = index_->find(key);
        return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

const Value* Dictionary::find(std::string_view key) const {
    std::ptrdiff_t i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

Value* Dictionary::find(std::string_view key) {
    std::ptrdiff_t i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

const Value& Dictionary::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value::null();
}

void Dictionary::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    // A new key is appended; the index gets only the new position, or is built when the count
    // first passes kIndexThreshold.
    if (index_)
        index_->emplace(entries_.back().first, entries_.size() - 1);
    else if (entries_.size() > kIndexThreshold)
        rebuildIndex();
}

bool Dictionary::remove(std::string_view key) {
    std::ptrdiff_t i = indexOf(key);
    if (i < 0)
        return false;
    // Erasing shifts every later position down by one, so the index is rebuilt instead of patched;
    // rebuildIndex drops it when 12 or fewer entries remain.
    entries_.erase(entries_.begin() + i);
    if (index_)
        rebuildIndex();
    return true;
}

void Dictionary::clear() {
    entries_.clear();
    index_.reset();
}

void Dictionary::rebuildIndex() {
    index_.reset();
    if (entries_.size() <= kIndexThreshold)
        return;
    index_ = std::make_unique<Index>();
    index_->reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        index_->emplace(entries_[i].first, i);
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.push_back(e.first);
    return out;
}

bool Dictionary::operator==(const Dictionary& other) const {
    // Equal when the sizes match and every key here is found in other with an equal value,
    // whatever the order of the entries.
    if (size() != other.size())
        return false;
    for (const auto& [key, value] : entries_) {
        const Value* o = other.find(key);
        if (!o || !(*o == value))
            return false;
    }
    return true;
}

} // namespace fnd
