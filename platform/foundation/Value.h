#pragma once

#include "platform/foundation/Date.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace fnd {

class Value;
class Dictionary;
class ValueArena;

namespace valuedetail {
// The memory of a dictionary's entries and of an array's elements: from the
// region of the ValueArena making the container, otherwise from the heap.
// Each block is preceded by its region (or none), so whichever container
// holds it last frees it right, and a region outlives the items it holds.
void* allocateEntries(std::size_t bytes);
void freeEntries(void* block) noexcept;

// The allocator of dictionaries' entries and arrays' elements: from the heap
// (through ::operator new), except while a ValueArena makes the container,
// whose items then take room in the arena's region. The items of a parsed
// document's containers so cost no allocator call.
template <typename T> struct EntryAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;
    EntryAllocator() = default;
    template <typename U> EntryAllocator(const EntryAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(PTRDIFF_MAX) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocateEntries(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { freeEntries(p); }
    friend bool operator==(const EntryAllocator&, const EntryAllocator&) { return true; }
};
} // namespace valuedetail

// An array in an array is written `Array{Value(inner)}`: compilers differ on
// `Array{inner}` with `inner` an Array (gcc nests it, clang copies it).
using Array = std::vector<Value, valuedetail::EntryAllocator<Value>>;
using Data = std::vector<std::uint8_t>;

// A decimal number kept as its exact text ("0.1", "-12", "1e400"), so numbers
// read from JSON are written back exactly as they came.
struct Decimal {
    std::string text;
    bool operator==(const Decimal&) const = default;
};

// The one value type of property lists, JSON, settings and user info: null,
// bool, integer, real, decimal, string (UTF-8), data, date, array and an
// insertion-ordered dictionary. Copies are cheap: strings, data and
// containers are shared and copied on write. Copies never alias: once a
// container has been lent out through mutableArray()/mutableDictionary(),
// copying that value copies the container, so writes through the lent
// reference reach only the value it came from.
//
// Integers are held as signed 64-bit numbers; an unsigned integer above that
// range is held as a decimal with its exact digits. Numbers of different
// kinds compare by their exact values (2^53 + 1 is not equal to the real
// 2^53).
//
// A value is 16 bytes: its type, a string's length, and eight bytes that
// hold a bool, number, date or whole decimal in place, or point to a shared block (a
// reference count beside the string's characters, the data or the
// container). A string is one block: a 36-character identifier takes 48
// bytes of heap. Stores keep millions of values.
class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Integer, Real, Decimal, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : type_(Type::Bool), bits_(b ? 1 : 0) {}
    Value(int i) : Value(static_cast<long long>(i)) {}
    Value(unsigned i) : Value(static_cast<long long>(i)) {}
    Value(long i) : Value(static_cast<long long>(i)) {}
    Value(long long i) : type_(Type::Integer), bits_(static_cast<std::uint64_t>(i)) {}
    Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}
    Value(unsigned long long i);
    Value(double d) : type_(Type::Real), bits_(std::bit_cast<std::uint64_t>(d)) {}
    Value(Decimal d);
    // The decimal number of an integer: what Value(Decimal{text}) makes of
    // its text, without the text.
    static Value decimal(std::int64_t integer);
    Value(const char* s);
    Value(std::string_view s);
    Value(std::string s);
    Value(Data d);
    Value(Date d) : type_(Type::Date), bits_(std::bit_cast<std::uint64_t>(d.timeIntervalSinceReferenceDate())) {}
    Value(Array a);
    Value(Dictionary d);
    Value(const Value& other);
    Value(Value&& other) noexcept : type_(other.type_), length_(other.length_), bits_(other.bits_) {
        other.type_ = Type::Null;
        other.bits_ = 0;
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        // Taken before the old contents go: `other` may live inside them.
        const Type type = other.type_;
        const std::uint32_t length = other.length_;
        const std::uint64_t bits = other.bits_;
        other.type_ = Type::Null;
        other.bits_ = 0;
        if (holdsShared())
            release();
        type_ = type;
        length_ = length;
        bits_ = bits;
        return *this;
    }
    ~Value() {
        if (holdsShared())
            release();
    }

    Type type() const { return type_; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isDecimal() const { return type() == Type::Decimal; }
    // Bool, integer, real or decimal.
    bool isNumber() const;
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Numeric readings in the manner of a number object: bools read as 0/1,
    // reals truncate, strings and decimals are parsed from their leading
    // number; anything else gives the fallback.
    bool asBool(bool fallback = false) const;
    std::int64_t asInteger(std::int64_t fallback = 0) const;
    double asReal(double fallback = 0) const;
    // The string, or an empty string for every other type. A copy: what
    // only reads the characters takes stringView().
    std::string asString() const { return std::string(stringView()); }
    // The string's characters (valid while this value or a copy of it holds
    // them), or an empty view for every other type. Not NUL-terminated.
    std::string_view stringView() const;
    // The decimal's text; for integers and reals their shortest exact text.
    std::string decimalText() const;
    const Data& asData() const;
    Date asDate(Date fallback = {}) const;
    const Array& asArray() const;
    const Dictionary& asDictionary() const;

    // Copy-on-write access; turns a null value into an empty container. The
    // reference stays valid until this value is assigned or destroyed.
    Array& mutableArray();
    Dictionary& mutableDictionary();

    // Dictionary lookup (null when absent or not a dictionary) and array
    // index (null when out of range or not an array).
    const Value& operator[](std::string_view key) const;
    const Value& operator[](std::size_t index) const;
    const Value& operator[](int index) const { return (*this)[static_cast<std::size_t>(index)]; }
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }

    // A readable rendering (numbers as text, strings as they are, containers
    // in the property-list description form); what "%@" prints.
    std::string description() const;

    // Numbers compare by value across bool/integer/real/decimal; dictionaries
    // compare regardless of order.
    bool operator==(const Value& other) const;

    static const Value& null();

    // A string value of `s`, and `copy` made to hold the same block (what it
    // held is let go): the block starts with both references counted, so
    // the second costs no atomic update as a copy's would.
    static Value stringSharedWith(std::string_view s, Value& copy);

private:
    friend class ValueArena;
    // The shared block's header: a reference count, and for containers
    // whether a mutable reference was handed out.
    struct Shared;
    // A shared block holding a T. Defined where Value is implemented: here
    // Dictionary is not yet complete.
    template <typename T>
    struct Box;
    static constexpr unsigned kSharedTypes = 1u << unsigned(Type::Decimal) | 1u << unsigned(Type::String) |
                                             1u << unsigned(Type::Data) | 1u << unsigned(Type::Array) |
                                             1u << unsigned(Type::Dictionary);
    // A decimal whose canonical text is an integer of int64's range keeps
    // that integer in place (length_ holds this mark) instead of a block.
    static constexpr std::uint32_t kInlineInteger = UINT32_MAX;
    bool holdsShared() const { return ((kSharedTypes >> unsigned(type_)) & 1u) && length_ != kInlineInteger; }
    bool isInlineDecimal() const { return type_ == Type::Decimal && length_ == kInlineInteger; }
    // Drops this value's reference to its shared block.
    void release() noexcept;
    template <typename T> static void destroyBox(Box<T>* box) noexcept;
    Shared* shared() const;
    template <typename T>
    void adopt(Type type, Box<T>* box);
    template <typename T>
    Box<T>* box() const;
    // The shared block of a string: the count, then the characters.
    struct StringBlock;
    void adoptString(std::string_view s);
    // Takes one more reference to the shared block.
    void retain() const noexcept;
    // Gives a freshly copied value its own copy of a lent container.
    void unshareLent();
    // The container of type T, unshared and marked lent.
    template <typename T>
    T& lend();

    Type type_ = Type::Null;
    std::uint32_t length_ = 0; // a string's length in bytes
    std::uint64_t bits_ = 0;
};

// Makes the values of one document (a parse) in regions of memory they
// share: a string or container block comes from the region in a few
// instructions instead of a call to the allocator each. Each block still
// counts its own references and lives as long as a value holds it; the
// region's memory goes back once its last block is let go and the arena has
// moved on, so one string kept from a large document keeps that document's
// region. The arena belongs to one thread; its values go anywhere.
class ValueArena {
public:
    ValueArena() = default;
    // How the arena's memory goes back: with the last block of the whole
    // region (a document's values, kept or let go together), or chunk by
    // chunk (values of which some may be kept long after the others: one
    // of them keeps only its chunk).
    enum class Regions { Whole, PerChunk };
    explicit ValueArena(Regions regions) : perChunk_(regions == Regions::PerChunk) {}
    ~ValueArena();
    ValueArena(const ValueArena&) = delete;
    ValueArena& operator=(const ValueArena&) = delete;

    Value string(std::string_view s);
    // A whole decimal of int64's range stays in place, as Value(Decimal)
    // keeps it; a text the caller knows has a fraction is not looked at.
    Value decimal(Decimal d, bool mayBeWhole = true);
    Value array(Array a);
    // An array of the elements moved from `elements`, in their order, its
    // elements' memory in the region too.
    Value array(std::span<Value> elements);
    Value dictionary(Dictionary d);
    // A dictionary of the entries moved from `entries`, in their order, its
    // entries' memory in the region too. `distinctKeys`: the caller checked
    // that no key repeats (a parser, as it read them); otherwise a repeated
    // key keeps its first place and takes the last value.
    Value dictionary(std::span<std::pair<std::string, Value>> entries, bool distinctKeys);
    // The same with keys the caller holds elsewhere (a parser's input).
    Value dictionary(std::span<std::pair<std::string_view, Value>> entries, bool distinctKeys);
    // Starts a new region for the values made from now on; the values made
    // so far keep theirs.
    void reset();

    struct Region;

private:
    friend void* valuedetail::allocateEntries(std::size_t bytes);
    // Room for a block of `bytes` (8-aligned), marked as the region's.
    void* allocate(std::size_t bytes);
    // The same when the current chunk or the holds counted ahead run out.
    void* allocateSlow(std::size_t need);
    // A decimal's text, an array or a dictionary in a block of the region.
    template <typename T> Value boxed(T&& items);
    template <typename Key> Value dictionaryOf(std::span<std::pair<Key, Value>> entries, bool distinctKeys);

    Region* region_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t chunkSize_ = 0;
    bool perChunk_ = false; // a region for each chunk
    // Holds on the region counted ahead and not yet given to a block: a
    // block costs no atomic update of the region's count.
    std::size_t unusedHolds_ = 0;
};


// A string-keyed dictionary that keeps its keys in insertion order; setting an
// existing key replaces its value in place.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using Entries = std::vector<Entry, valuedetail::EntryAllocator<Entry>>;
    using const_iterator = Entries::const_iterator;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&&) noexcept = default;
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&&) noexcept = default;
    ~Dictionary() = default;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value for `key`, or null.
    const Value& get(std::string_view key) const;
    const Value& operator[](std::string_view key) const { return get(key); }

    void set(std::string key, Value value);
    // Makes room for `n` entries without changing the contents.
    void reserve(std::size_t n) { entries_.reserve(n); }
    bool remove(std::string_view key);
    void clear();
    std::vector<std::string> keys() const;

    bool operator==(const Dictionary& other) const;

private:
    friend class ValueArena;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::ptrdiff_t indexOf(std::string_view key) const;
    void rebuildIndex();

    static constexpr std::size_t kIndexThreshold = 12;
    Entries entries_;
    using Index = std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>;
    // Positions by key, only for a dictionary of more than kIndexThreshold
    // entries: most are small, and an empty map still costs its making and
    // its undoing.
    std::unique_ptr<Index> index_;
};

} // namespace fnd
