#include "platform/system/CallFrameInfo.h"

#include "platform/system/LoadedImage.h"
#include "platform/system/SafeMemory.h"

#include <algorithm>
#include <cstring>

namespace sys {

namespace {

// Pointer encodings (DW_EH_PE_*).
constexpr std::uint8_t kOmit = 0xFF;
constexpr std::uint8_t kAbsPtr = 0x00, kUleb128 = 0x01, kUdata2 = 0x02, kUdata4 = 0x03, kUdata8 = 0x04,
                       kSleb128 = 0x09, kSdata2 = 0x0A, kSdata4 = 0x0B, kSdata8 = 0x0C;
constexpr std::uint8_t kPcRel = 0x10, kDataRel = 0x30, kIndirect = 0x80;

// Bounds-checked reads of an image's own (mapped, read-only) data.
class Reader {
public:
    Reader(std::uintptr_t at, std::uintptr_t begin, std::uintptr_t end) : at_(at), begin_(begin), end_(end) {}

    bool ok() const { return ok_; }
    std::uintptr_t position() const { return at_; }
    void seek(std::uintptr_t at) { at_ = at; }
    bool atOrPast(std::uintptr_t end) const { return at_ >= end; }

    template <typename T> T fixed() {
        T value{};
        if (!ok_ || at_ < begin_ || at_ > end_ || end_ - at_ < sizeof(T)) {
            ok_ = false;
            return value;
        }
        std::memcpy(&value, reinterpret_cast<const void*>(at_), sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    std::uint64_t uleb() {
        std::uint64_t value = 0;
        for (int shift = 0; ok_; shift += 7) {
            const auto b = fixed<std::uint8_t>();
            if (shift < 64)
                value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        return value;
    }
    std::int64_t sleb() {
        std::int64_t value = 0;
        int shift = 0;
        std::uint8_t b = 0;
        do {
            b = fixed<std::uint8_t>();
            if (shift < 64)
                value |= static_cast<std::int64_t>(b & 0x7F) << shift;
            shift += 7;
        } while (ok_ && (b & 0x80));
        if (shift < 64 && (b & 0x40))
            value |= -(static_cast<std::int64_t>(1) << shift);
        return value;
    }
    // A pointer in `encoding`; `dataBase` for data-relative values.
    std::uint64_t encoded(std::uint8_t encoding, std::uintptr_t dataBase = 0) {
        if (encoding == kOmit)
            return 0;
        const std::uintptr_t fieldAddress = at_;
        std::uint64_t value = 0;
        switch (encoding & 0x0F) {
        case kAbsPtr:
            value = fixed<std::uint64_t>();
            break;
        case kUleb128:
            value = uleb();
            break;
        case kUdata2:
            value = fixed<std::uint16_t>();
            break;
        case kUdata4:
            value = fixed<std::uint32_t>();
            break;
        case kUdata8:
            value = fixed<std::uint64_t>();
            break;
        case kSleb128:
            value = static_cast<std::uint64_t>(sleb());
            break;
        case kSdata2:
            value = static_cast<std::uint64_t>(static_cast<std::int64_t>(fixed<std::int16_t>()));
            break;
        case kSdata4:
            value = static_cast<std::uint64_t>(static_cast<std::int64_t>(fixed<std::int32_t>()));
            break;
        case kSdata8:
            value = fixed<std::uint64_t>();
            break;
        default:
            ok_ = false;
            return 0;
        }
        switch (encoding & 0x70) {
        case 0:
            break;
        case kPcRel:
            value += fieldAddress;
            break;
        case kDataRel:
            value += dataBase;
            break;
        default:
            ok_ = false; // text- and function-relative values are not used in .eh_frame
            return 0;
        }
        if (encoding & kIndirect) {
            std::uint64_t target = 0;
            if (!SafeMemory::readValue(value, target))
                ok_ = false;
            value = target;
        }
        return value;
    }
    void fail() { ok_ = false; }

private:
    std::uintptr_t at_;
    std::uintptr_t begin_;
    std::uintptr_t end_;
    bool ok_ = true;
};

enum class RuleKind : std::uint8_t {
    Unspecified,
    Undefined,
    SameValue,
    Offset,
    ValOffset,
    Register,
    Expression,
    ValExpression
};

struct Rule {
    RuleKind kind = RuleKind::Unspecified;
    std::int64_t value = 0;   // offset, register, or the expression's address
    std::uint32_t length = 0; // the expression's length
};

// The register rules of one row; the CFA is a register plus an offset, or an expression.
struct Row {
    Rule registers[RegisterState::kDwarfCount + 1]; // + the return address column where it is apart
    bool cfaIsExpression = false;
    int cfaRegister = 0;
    std::int64_t cfaOffset = 0;
    std::uintptr_t cfaExpression = 0;
    std::uint32_t cfaExpressionLength = 0;
};

constexpr int kRuleCount = RegisterState::kDwarfCount + 1;
constexpr int kMaxRememberedRows = 8;

struct Cie {
    std::uint64_t codeAlign = 1;
    std::int64_t dataAlign = 1;
    int returnRegister = 0;
    std::uint8_t fdeEncoding = kAbsPtr;
    bool hasAugmentationData = false;
    bool signalFrame = false;
    std::uintptr_t instructions = 0;
    std::uintptr_t end = 0;
};

struct Fde {
    std::uint64_t pcBegin = 0;
    std::uint64_t pcEnd = 0;
    std::uintptr_t instructions = 0;
    std::uintptr_t end = 0;
};

// Reads a length field; 0 when it is the terminator or malformed. `start`
// receives where the entry's content begins.
std::uint64_t entryLength(Reader& r) {
    std::uint64_t length = r.fixed<std::uint32_t>();
    if (length == 0xFFFFFFFFu)
        length = r.fixed<std::uint64_t>();
    return r.ok() ? length : 0;
}

bool parseCie(Reader& r, std::uintptr_t at, Cie& cie) {
    r.seek(at);
    const std::uint64_t length = entryLength(r);
    if (length == 0)
        return false;
    const std::uintptr_t contentStart = r.position();
    cie.end = contentStart + length;
    if (r.fixed<std::uint32_t>() != 0)
        return false; // not a CIE
    const std::uint8_t version = r.fixed<std::uint8_t>();
    if (version != 1 && version != 3 && version != 4)
        return false;
    char augmentation[8] = {};
    std::size_t augLength = 0;
    for (;;) {
        const char c = static_cast<char>(r.fixed<std::uint8_t>());
        if (!r.ok())
            return false;
        if (c == '\0')
            break;
        if (augLength + 1 < sizeof augmentation)
            augmentation[augLength++] = c;
        else
            return false;
    }
    if (std::strstr(augmentation, "eh"))
        return false; // the old GNU form, long gone
    if (version == 4) {
        r.fixed<std::uint8_t>(); // address size
        r.fixed<std::uint8_t>(); // segment size
    }
    cie.codeAlign = r.uleb();
    cie.dataAlign = r.sleb();
    cie.returnRegister = version == 1 ? r.fixed<std::uint8_t>() : static_cast<int>(r.uleb());
    if (augmentation[0] == 'z') {
        cie.hasAugmentationData = true;
        const std::uint64_t dataLength = r.uleb();
        const std::uintptr_t dataEnd = r.position() + dataLength;
        for (std::size_t i = 1; i < augLength && r.ok(); ++i) {
            switch (augmentation[i]) {
            case 'L':
                r.fixed<std::uint8_t>();
                break;
            case 'P': {
                const std::uint8_t encoding = r.fixed<std::uint8_t>();
                r.encoded(encoding & ~kIndirect);
                break;
            }
            case 'R':
                cie.fdeEncoding = r.fixed<std::uint8_t>();
                break;
            case 'S':
                cie.signalFrame = true;
                break;
            default:
                i = augLength; // the rest is skipped by its length
                break;
            }
        }
        r.seek(dataEnd);
    } else if (augLength > 0) {
        return false;
    }
    cie.instructions = r.position();
    return r.ok() && cie.returnRegister >= 0 && cie.returnRegister < kRuleCount &&
           cie.instructions <= cie.end;
}

bool parseFde(Reader& r, std::uintptr_t at, Fde& fde, Cie& cie) {
    r.seek(at);
    const std::uint64_t length = entryLength(r);
    if (length == 0)
        return false;
    const std::uintptr_t contentStart = r.position();
    fde.end = contentStart + length;
    const std::uint32_t ciePointer = r.fixed<std::uint32_t>();
    if (!r.ok() || ciePointer == 0)
        return false;
    const std::uintptr_t cieAt = contentStart - ciePointer;
    Reader cieReader = r;
    if (!parseCie(cieReader, cieAt, cie))
        return false;
    r.seek(contentStart + 4);
    fde.pcBegin = r.encoded(cie.fdeEncoding);
    fde.pcEnd = fde.pcBegin + r.encoded(cie.fdeEncoding & 0x0F);
    if (cie.hasAugmentationData) {
        const std::uint64_t dataLength = r.uleb();
        r.seek(r.position() + dataLength);
    }
    fde.instructions = r.position();
    return r.ok() && fde.instructions <= fde.end;
}

// The FDE for `pc` through the binary-search table of .eh_frame_hdr.
bool findFde(const LoadedImage& image, std::uint64_t pc, Fde& fde, Cie& cie) {
    const std::uintptr_t header = image.ehFrameHeader();
    Reader r(header, image.readableStart(), image.readableEnd());
    if (r.fixed<std::uint8_t>() != 1)
        return false;
    const std::uint8_t framePointerEncoding = r.fixed<std::uint8_t>();
    const std::uint8_t countEncoding = r.fixed<std::uint8_t>();
    const std::uint8_t tableEncoding = r.fixed<std::uint8_t>();
    r.encoded(framePointerEncoding, header);
    const std::uint64_t count = r.encoded(countEncoding, header);
    if (!r.ok() || count == 0 || tableEncoding != (kDataRel | kSdata4))
        return false;
    const std::uintptr_t table = r.position();
    std::uint64_t low = 0, high = count;
    while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        r.seek(table + mid * 8);
        const std::uint64_t start = header + static_cast<std::int64_t>(r.fixed<std::int32_t>());
        if (!r.ok())
            return false;
        if (start <= pc)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0)
        return false;
    r.seek(table + (low - 1) * 8 + 4);
    const std::uintptr_t fdeAt = header + static_cast<std::int64_t>(r.fixed<std::int32_t>());
    if (!r.ok() || !parseFde(r, fdeAt, fde, cie))
        return false;
    return pc >= fde.pcBegin && pc < fde.pcEnd;
}

// Runs call frame instructions from `from` to `to` until the location passes `target`.
bool execute(Reader& r, std::uintptr_t from, std::uintptr_t to, const Cie& cie, std::uint64_t location,
             std::uint64_t target, Row& row, const Row& initial) {
    Row remembered[kMaxRememberedRows];
    int depth = 0;
    r.seek(from);
    auto validRegister = [](std::uint64_t reg) { return reg < static_cast<std::uint64_t>(kRuleCount); };
    while (r.ok() && !r.atOrPast(to)) {
        const std::uint8_t op = r.fixed<std::uint8_t>();
        const std::uint8_t high = op & 0xC0, low = op & 0x3F;
        if (high == 0x40) { // advance_loc
            location += low * cie.codeAlign;
            if (location > target)
                return true;
            continue;
        }
        if (high == 0x80) { // offset
            const std::int64_t offset = static_cast<std::int64_t>(r.uleb()) * cie.dataAlign;
            if (validRegister(low))
                row.registers[low] = {RuleKind::Offset, offset, 0};
            continue;
        }
        if (high == 0xC0) { // restore
            if (validRegister(low))
                row.registers[low] = initial.registers[low];
            continue;
        }
        switch (op) {
        case 0x00: // nop
            break;
        case 0x01: // set_loc
            location = r.encoded(cie.fdeEncoding);
            if (location > target)
                return true;
            break;
        case 0x02:
            location += r.fixed<std::uint8_t>() * cie.codeAlign;
            if (location > target)
                return true;
            break;
        case 0x03:
            location += r.fixed<std::uint16_t>() * cie.codeAlign;
            if (location > target)
                return true;
            break;
        case 0x04:
            location += r.fixed<std::uint32_t>() * cie.codeAlign;
            if (location > target)
                return true;
            break;
        case 0x05: { // offset_extended
            const std::uint64_t reg = r.uleb();
            const std::int64_t offset = static_cast<std::int64_t>(r.uleb()) * cie.dataAlign;
            if (validRegister(reg))
                row.registers[reg] = {RuleKind::Offset, offset, 0};
            break;
        }
        case 0x06: { // restore_extended
            const std::uint64_t reg = r.uleb();
            if (validRegister(reg))
                row.registers[reg] = initial.registers[reg];
            break;
        }
        case 0x07: { // undefined
            const std::uint64_t reg = r.uleb();
            if (validRegister(reg))
                row.registers[reg] = {RuleKind::Undefined, 0, 0};
            break;
        }
        case 0x08: { // same_value
            const std::uint64_t reg = r.uleb();
            if (validRegister(reg))
                row.registers[reg] = {RuleKind::SameValue, 0, 0};
            break;
        }
        case 0x09: { // register
            const std::uint64_t reg = r.uleb();
            const std::uint64_t other = r.uleb();
            if (validRegister(reg) && validRegister(other))
                row.registers[reg] = {RuleKind::Register, static_cast<std::int64_t>(other), 0};
            break;
        }
        case 0x0A: // remember_state
            if (depth == kMaxRememberedRows)
                return false;
            remembered[depth++] = row;
            break;
        case 0x0B: // restore_state
            if (depth == 0)
                return false;
            row = remembered[--depth];
            break;
        case 0x0C: // def_cfa
            row.cfaRegister = static_cast<int>(r.uleb());
            row.cfaOffset = static_cast<std::int64_t>(r.uleb());
            row.cfaIsExpression = false;
            break;
        case 0x0D: // def_cfa_register
            row.cfaRegister = static_cast<int>(r.uleb());
            row.cfaIsExpression = false;
            break;
        case 0x0E: // def_cfa_offset
            row.cfaOffset = static_cast<std::int64_t>(r.uleb());
            break;
        case 0x0F: { // def_cfa_expression
            const std::uint64_t length = r.uleb();
            row.cfaIsExpression = true;
            row.cfaExpression = r.position();
            row.cfaExpressionLength = static_cast<std::uint32_t>(length);
            r.seek(r.position() + length);
            break;
        }
        case 0x10:   // expression
        case 0x16: { // val_expression
            const std::uint64_t reg = r.uleb();
            const std::uint64_t length = r.uleb();
            if (validRegister(reg)) {
                row.registers[reg] = {op == 0x10 ? RuleKind::Expression : RuleKind::ValExpression,
                                      static_cast<std::int64_t>(r.position()),
                                      static_cast<std::uint32_t>(length)};
            }
            r.seek(r.position() + length);
            break;
        }
        case 0x11: { // offset_extended_sf
            const std::uint64_t reg = r.uleb();
            const std::int64_t offset = r.sleb() * cie.dataAlign;
            if (validRegister(reg))
                row.registers[reg] = {RuleKind::Offset, offset, 0};
            break;
        }
        case 0x12: // def_cfa_sf
            row.cfaRegister = static_cast<int>(r.uleb());
            row.cfaOffset = r.sleb() * cie.dataAlign;
            row.cfaIsExpression = false;
            break;
        case 0x13: // def_cfa_offset_sf
            row.cfaOffset = r.sleb() * cie.dataAlign;
            break;
        case 0x14:   // val_offset
        case 0x15: { // val_offset_sf
            const std::uint64_t reg = r.uleb();
            const std::int64_t offset =
                (op == 0x14 ? static_cast<std::int64_t>(r.uleb()) : r.sleb()) * cie.dataAlign;
            if (validRegister(reg))
                row.registers[reg] = {RuleKind::ValOffset, offset, 0};
            break;
        }
        case 0x2D: // AArch64 negate_ra_state (return address signing): nothing to undo here
            break;
        case 0x2E: // GNU_args_size
            r.uleb();
            break;
        case 0x2F: { // GNU_negative_offset_extended
            const std::uint64_t reg = r.uleb();
            const std::int64_t offset = -static_cast<std::int64_t>(r.uleb()) * cie.dataAlign;
            if (validRegister(reg))
                row.registers[reg] = {RuleKind::Offset, offset, 0};
            break;
        }
        default:
            return false;
        }
    }
    return r.ok();
}

// A DWARF expression of the kinds call frame information uses, evaluated
// with memory reads through SafeMemory. `push` starts the stack (the CFA).
bool evaluate(std::uintptr_t at, std::uint32_t length, const LoadedImage& image, const RegisterState& state,
              bool push, std::uint64_t initial, std::uint64_t& result) {
    constexpr int kDepth = 32;
    std::uint64_t stack[kDepth];
    int top = 0;
    if (push)
        stack[top++] = initial;
    Reader r(at, image.readableStart(), image.readableEnd());
    const std::uintptr_t end = at + length;
    auto regValue = [&](std::uint64_t reg, std::uint64_t& value) {
        if (reg >= static_cast<std::uint64_t>(RegisterState::kDwarfCount))
            return false;
        value = state.dwarf(static_cast<int>(reg));
        return true;
    };
#define NEED(n)                                                                                              \
    if (top < (n))                                                                                           \
        return false;
#define PUSH(v)                                                                                              \
    do {                                                                                                     \
        if (top == kDepth)                                                                                   \
            return false;                                                                                    \
        stack[top++] = (v);                                                                                  \
    } while (0)
    while (r.ok() && !r.atOrPast(end)) {
        const std::uint8_t op = r.fixed<std::uint8_t>();
        if (op >= 0x30 && op <= 0x4F) { // lit0..lit31
            PUSH(op - 0x30u);
            continue;
        }
        if (op >= 0x70 && op <= 0x8F) { // breg0..breg31
            std::uint64_t value;
            const std::int64_t offset = r.sleb();
            if (!regValue(op - 0x70u, value))
                return false;
            PUSH(value + static_cast<std::uint64_t>(offset));
            continue;
        }
        switch (op) {
        case 0x03: // addr
            PUSH(r.fixed<std::uint64_t>());
            break;
        case 0x06: { // deref
            NEED(1);
            std::uint64_t value;
            if (!SafeMemory::readValue(stack[top - 1], value))
                return false;
            stack[top - 1] = value;
            break;
        }
        case 0x94: { // deref_size
            NEED(1);
            const std::uint8_t size = r.fixed<std::uint8_t>();
            std::uint64_t value = 0;
            if (size == 0 || size > 8 || !SafeMemory::read(&value, stack[top - 1], size))
                return false;
            stack[top - 1] = value;
            break;
        }
        case 0x08:
            PUSH(r.fixed<std::uint8_t>());
            break;
        case 0x09:
            PUSH(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.fixed<std::int8_t>())));
            break;
        case 0x0A:
            PUSH(r.fixed<std::uint16_t>());
            break;
        case 0x0B:
            PUSH(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.fixed<std::int16_t>())));
            break;
        case 0x0C:
            PUSH(r.fixed<std::uint32_t>());
            break;
        case 0x0D:
            PUSH(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.fixed<std::int32_t>())));
            break;
        case 0x0E:
            PUSH(r.fixed<std::uint64_t>());
            break;
        case 0x0F:
            PUSH(r.fixed<std::uint64_t>());
            break;
        case 0x10:
            PUSH(r.uleb());
            break;
        case 0x11:
            PUSH(static_cast<std::uint64_t>(r.sleb()));
            break;
        case 0x12: {
            NEED(1);
            const std::uint64_t v = stack[top - 1];
            PUSH(v);
            break;
        } // dup
        case 0x13:
            NEED(1);
            --top;
            break; // drop
        case 0x14: {
            NEED(2);
            const std::uint64_t v = stack[top - 2];
            PUSH(v);
            break;
        }            // over
        case 0x15: { // pick
            const std::uint8_t index = r.fixed<std::uint8_t>();
            NEED(index + 1);
            const std::uint64_t v = stack[top - 1 - index];
            PUSH(v);
            break;
        }
        case 0x16: { // swap
            NEED(2);
            const std::uint64_t t = stack[top - 1];
            stack[top - 1] = stack[top - 2];
            stack[top - 2] = t;
            break;
        }
        case 0x17: { // rot
            NEED(3);
            const std::uint64_t t = stack[top - 1];
            stack[top - 1] = stack[top - 2];
            stack[top - 2] = stack[top - 3];
            stack[top - 3] = t;
            break;
        }
        case 0x19:
            NEED(1);
            stack[top - 1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(stack[top - 1]) < 0
                                                            ? -static_cast<std::int64_t>(stack[top - 1])
                                                            : static_cast<std::int64_t>(stack[top - 1]));
            break;
        case 0x1F:
            NEED(1);
            stack[top - 1] = static_cast<std::uint64_t>(-static_cast<std::int64_t>(stack[top - 1]));
            break;
        case 0x20:
            NEED(1);
            stack[top - 1] = ~stack[top - 1];
            break;
        case 0x23:
            NEED(1);
            stack[top - 1] += r.uleb();
            break; // plus_uconst
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x21:
        case 0x22:
        case 0x24:
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x29:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
        case 0x2E: {
            NEED(2);
            const std::uint64_t b = stack[--top];
            const std::uint64_t a = stack[top - 1];
            const auto sa = static_cast<std::int64_t>(a), sb = static_cast<std::int64_t>(b);
            std::uint64_t v = 0;
            switch (op) {
            case 0x1A:
                v = a & b;
                break;
            case 0x1B:
                if (sb == 0)
                    return false;
                v = static_cast<std::uint64_t>(sa / sb);
                break;
            case 0x1C:
                v = a - b;
                break;
            case 0x1D:
                if (b == 0)
                    return false;
                v = a % b;
                break;
            case 0x1E:
                v = a * b;
                break;
            case 0x21:
                v = a | b;
                break;
            case 0x22:
                v = a + b;
                break;
            case 0x24:
                v = b >= 64 ? 0 : a << b;
                break;
            case 0x25:
                v = b >= 64 ? 0 : a >> b;
                break;
            case 0x26:
                v = static_cast<std::uint64_t>(b >= 64 ? (sa < 0 ? -1 : 0) : sa >> b);
                break;
            case 0x27:
                v = a ^ b;
                break;
            case 0x29:
                v = sa == sb;
                break;
            case 0x2A:
                v = sa >= sb;
                break;
            case 0x2B:
                v = sa > sb;
                break;
            case 0x2C:
                v = sa <= sb;
                break;
            case 0x2D:
                v = sa < sb;
                break;
            case 0x2E:
                v = sa != sb;
                break;
            }
            stack[top - 1] = v;
            break;
        }
        case 0x28: { // bra
            NEED(1);
            const std::int16_t skip = r.fixed<std::int16_t>();
            if (stack[--top] != 0)
                r.seek(r.position() + skip);
            break;
        }
        case 0x2F: { // skip
            const std::int16_t skip = r.fixed<std::int16_t>();
            r.seek(r.position() + skip);
            break;
        }
        case 0x92: { // bregx
            const std::uint64_t reg = r.uleb();
            const std::int64_t offset = r.sleb();
            std::uint64_t value;
            if (!regValue(reg, value))
                return false;
            PUSH(value + static_cast<std::uint64_t>(offset));
            break;
        }
        case 0x96: // nop
            break;
        default:
            return false;
        }
    }
#undef NEED
#undef PUSH
    if (!r.ok() || top == 0)
        return false;
    result = stack[top - 1];
    return true;
}

} // namespace

CallFrameInfo::Result CallFrameInfo::step(const LoadedImage& image, RegisterState& state, bool exactPc,
                                          bool& callerPcIsExact) {
    if (image.ehFrameHeader() == 0)
        return Result::NoInfo;
    const std::uint64_t lookup = exactPc ? state.pc() : state.pc() - 1;
    Fde fde;
    Cie cie;
    if (!findFde(image, lookup, fde, cie))
        return Result::NoInfo;

    Row initial;
    Reader r(cie.instructions, image.readableStart(), image.readableEnd());
    if (!execute(r, cie.instructions, cie.end, cie, fde.pcBegin, ~0ull, initial, initial))
        return Result::Failed;
    Row row = initial;
    if (!execute(r, fde.instructions, fde.end, cie, fde.pcBegin, lookup, row, initial))
        return Result::Failed;

    std::uint64_t cfa = 0;
    if (row.cfaIsExpression) {
        if (!evaluate(row.cfaExpression, row.cfaExpressionLength, image, state, false, 0, cfa))
            return Result::Failed;
    } else {
        if (row.cfaRegister < 0 || row.cfaRegister >= RegisterState::kDwarfCount)
            return Result::Failed;
        cfa = state.dwarf(row.cfaRegister) + static_cast<std::uint64_t>(row.cfaOffset);
    }

    const Rule& ra = row.registers[cie.returnRegister];
    if (ra.kind == RuleKind::Undefined)
        return Result::EndOfStack;

    // The registers saved at offsets from the CFA lie close together: one
    // read brings them all.
    constexpr std::int64_t kSaveArea = 256;
    std::int64_t lowest = 0, highest = 0;
    bool anySaved = false;
    for (int reg = 0; reg < kRuleCount; ++reg) {
        if (row.registers[reg].kind != RuleKind::Offset)
            continue;
        const std::int64_t offset = row.registers[reg].value;
        lowest = anySaved ? std::min(lowest, offset) : offset;
        highest = anySaved ? std::max(highest, offset) : offset;
        anySaved = true;
    }
    std::uint8_t saveArea[kSaveArea];
    const bool batched = anySaved && highest - lowest + 8 <= kSaveArea &&
                         SafeMemory::read(saveArea, cfa + static_cast<std::uint64_t>(lowest),
                                          static_cast<std::size_t>(highest - lowest + 8));

    RegisterState caller = state;
    std::uint64_t returnAddress = 0;
    bool haveReturnAddress = false;
    for (int reg = 0; reg < kRuleCount; ++reg) {
        const Rule& rule = row.registers[reg];
        std::uint64_t value = 0;
        bool set = true;
        switch (rule.kind) {
        case RuleKind::Unspecified:
        case RuleKind::SameValue:
            set = false;
            break;
        case RuleKind::Undefined:
            set = false;
            break;
        case RuleKind::Offset:
            if (batched)
                std::memcpy(&value, saveArea + (rule.value - lowest), sizeof value);
            else if (!SafeMemory::readValue(cfa + static_cast<std::uint64_t>(rule.value), value))
                return Result::Failed;
            break;
        case RuleKind::ValOffset:
            value = cfa + static_cast<std::uint64_t>(rule.value);
            break;
        case RuleKind::Register:
            if (rule.value >= RegisterState::kDwarfCount)
                return Result::Failed;
            value = state.dwarf(static_cast<int>(rule.value));
            break;
        case RuleKind::Expression: {
            std::uint64_t address;
            if (!evaluate(static_cast<std::uintptr_t>(rule.value), rule.length, image, state, true, cfa,
                          address) ||
                !SafeMemory::readValue(address, value))
                return Result::Failed;
            break;
        }
        case RuleKind::ValExpression:
            if (!evaluate(static_cast<std::uintptr_t>(rule.value), rule.length, image, state, true, cfa,
                          value))
                return Result::Failed;
            break;
        }
        if (reg == cie.returnRegister && set) {
            returnAddress = value;
            haveReturnAddress = true;
        }
        if (set && reg < RegisterState::kDwarfCount)
            caller.setDwarf(reg, value);
    }
    if (!haveReturnAddress) {
        // Unspecified: the register itself holds it (a link register).
        if (cie.returnRegister >= RegisterState::kDwarfCount)
            return Result::Failed;
        returnAddress = state.dwarf(cie.returnRegister);
    }
    if (returnAddress == 0)
        return Result::EndOfStack;
    caller.setDwarf(RegisterState::kStackPointer, cfa);
    caller.setPc(returnAddress);
#if defined(__x86_64__)
    caller.setDwarf(16, returnAddress);
#endif
    callerPcIsExact = cie.signalFrame;
    state = caller;
    return Result::Stepped;
}

} // namespace sys
