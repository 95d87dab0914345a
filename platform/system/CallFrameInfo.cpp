#include "platform/system/CallFrameInfo.h"

#include "platform/system/LoadedImage.h"
#include "platform/system/SafeMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// What one call frame instruction leaves the run to do.
enum class CfiNext : std::uint8_t {
    Go,     // on with the next instruction
    Passed, // the location passed the target: the row is the one wanted
    Bad,    // an instruction unknown or out of place
};

// One run of call frame instructions, building the row of register rules
// up to a target location. The instructions come in families (advancing
// the location, setting a register's rule, defining the CFA, remembering
// rows), each handled by a step of its own.
class CfiRun {
public:
    CfiRun(Reader& r, const Cie& cie, std::uint64_t location, std::uint64_t target, Row& row,
           const Row& initial)
        : r_(r), cie_(cie), location_(location), target_(target), row_(row), initial_(initial) {}

    CfiNext instruction(std::uint8_t op) {
        const std::uint8_t low = op & 0x3F;
        switch (op & 0xC0) {
        case 0x40: // advance_loc
            return advanceBy(low * cie_.codeAlign);
        case 0x80: // offset
            return setRule(low, {RuleKind::Offset, static_cast<std::int64_t>(r_.uleb()) * cie_.dataAlign, 0});
        case 0xC0: // restore
            return restoreRule(low);
        default:
            return extendedInstruction(op);
        }
    }

private:
    static bool validRegister(std::uint64_t reg) { return reg < static_cast<std::uint64_t>(kRuleCount); }

    CfiNext extendedInstruction(std::uint8_t op) {
        switch (op) {
        case 0x00: // nop
        case 0x2D: // AArch64 negate_ra_state (return address signing): nothing to undo here
            return CfiNext::Go;
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
            return advance(op);
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x10:
        case 0x11:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x2F:
            return registerRule(op);
        case 0x0A:
        case 0x0B:
            return rememberedRow(op);
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
        case 0x12:
        case 0x13:
            return defineCfa(op);
        case 0x2E: // GNU_args_size
            r_.uleb();
            return CfiNext::Go;
        default:
            return CfiNext::Bad;
        }
    }

    CfiNext advanceBy(std::uint64_t delta) {
        location_ += delta;
        return location_ > target_ ? CfiNext::Passed : CfiNext::Go;
    }

    // set_loc and advance_loc1, 2 and 4.
    CfiNext advance(std::uint8_t op) {
        switch (op) {
        case 0x01: // set_loc
            location_ = r_.encoded(cie_.fdeEncoding);
            return advanceBy(0);
        case 0x02:
            return advanceBy(r_.fixed<std::uint8_t>() * cie_.codeAlign);
        case 0x03:
            return advanceBy(r_.fixed<std::uint16_t>() * cie_.codeAlign);
        default:
            return advanceBy(r_.fixed<std::uint32_t>() * cie_.codeAlign);
        }
    }

    CfiNext setRule(std::uint64_t reg, const Rule& rule) {
        if (validRegister(reg))
            row_.registers[reg] = rule;
        return CfiNext::Go;
    }

    CfiNext restoreRule(std::uint64_t reg) {
        if (validRegister(reg))
            row_.registers[reg] = initial_.registers[reg];
        return CfiNext::Go;
    }

    // The rule of one register, named by the instruction's first operand.
    CfiNext registerRule(std::uint8_t op) {
        const std::uint64_t reg = r_.uleb();
        switch (op) {
        case 0x05: // offset_extended
            return setRule(reg, {RuleKind::Offset, static_cast<std::int64_t>(r_.uleb()) * cie_.dataAlign, 0});
        case 0x06: // restore_extended
            return restoreRule(reg);
        case 0x07: // undefined
            return setRule(reg, {RuleKind::Undefined, 0, 0});
        case 0x08: // same_value
            return setRule(reg, {RuleKind::SameValue, 0, 0});
        case 0x09: { // register
            const std::uint64_t other = r_.uleb();
            if (validRegister(other))
                setRule(reg, {RuleKind::Register, static_cast<std::int64_t>(other), 0});
            return CfiNext::Go;
        }
        case 0x10:   // expression
        case 0x16: { // val_expression
            const std::uint64_t length = r_.uleb();
            setRule(reg, {op == 0x10 ? RuleKind::Expression : RuleKind::ValExpression,
                          static_cast<std::int64_t>(r_.position()), static_cast<std::uint32_t>(length)});
            r_.seek(r_.position() + length);
            return CfiNext::Go;
        }
        case 0x11: // offset_extended_sf
            return setRule(reg, {RuleKind::Offset, r_.sleb() * cie_.dataAlign, 0});
        case 0x14:   // val_offset
        case 0x15: { // val_offset_sf
            const std::int64_t offset =
                (op == 0x14 ? static_cast<std::int64_t>(r_.uleb()) : r_.sleb()) * cie_.dataAlign;
            return setRule(reg, {RuleKind::ValOffset, offset, 0});
        }
        default: // GNU_negative_offset_extended
            return setRule(reg,
                           {RuleKind::Offset, -static_cast<std::int64_t>(r_.uleb()) * cie_.dataAlign, 0});
        }
    }

    // def_cfa and its variants: the CFA as a register plus an offset, or an expression.
    CfiNext defineCfa(std::uint8_t op) {
        switch (op) {
        case 0x0C: // def_cfa
            row_.cfaRegister = static_cast<int>(r_.uleb());
            row_.cfaOffset = static_cast<std::int64_t>(r_.uleb());
            row_.cfaIsExpression = false;
            break;
        case 0x0D: // def_cfa_register
            row_.cfaRegister = static_cast<int>(r_.uleb());
            row_.cfaIsExpression = false;
            break;
        case 0x0E: // def_cfa_offset
            row_.cfaOffset = static_cast<std::int64_t>(r_.uleb());
            break;
        case 0x0F: { // def_cfa_expression
            const std::uint64_t length = r_.uleb();
            row_.cfaIsExpression = true;
            row_.cfaExpression = r_.position();
            row_.cfaExpressionLength = static_cast<std::uint32_t>(length);
            r_.seek(r_.position() + length);
            break;
        }
        case 0x12: // def_cfa_sf
            row_.cfaRegister = static_cast<int>(r_.uleb());
            row_.cfaOffset = r_.sleb() * cie_.dataAlign;
            row_.cfaIsExpression = false;
            break;
        default: // def_cfa_offset_sf
            row_.cfaOffset = r_.sleb() * cie_.dataAlign;
            break;
        }
        return CfiNext::Go;
    }

    // remember_state and restore_state.
    CfiNext rememberedRow(std::uint8_t op) {
        if (op == 0x0A) {
            if (depth_ == kMaxRememberedRows)
                return CfiNext::Bad;
            remembered_[depth_++] = row_;
        } else {
            if (depth_ == 0)
                return CfiNext::Bad;
            row_ = remembered_[--depth_];
        }
        return CfiNext::Go;
    }

    Reader& r_;
    const Cie& cie_;
    std::uint64_t location_;
    const std::uint64_t target_;
    Row& row_;
    const Row& initial_;
    Row remembered_[kMaxRememberedRows];
    int depth_ = 0;
};

// Runs call frame instructions from `from` to `to` until the location passes `target`.
bool execute(Reader& r, std::uintptr_t from, std::uintptr_t to, const Cie& cie, std::uint64_t location,
             std::uint64_t target, Row& row, const Row& initial) {
    CfiRun run(r, cie, location, target, row, initial);
    r.seek(from);
    while (r.ok() && !r.atOrPast(to)) {
        switch (run.instruction(r.fixed<std::uint8_t>())) {
        case CfiNext::Go:
            break;
        case CfiNext::Passed:
            return true;
        case CfiNext::Bad:
            return false;
        }
    }
    return r.ok();
}

// A DWARF expression of the kinds call frame information uses, evaluated
// with memory reads through SafeMemory, on a stack of fixed depth. Each
// family of operations (constants, register values, stack moves, memory
// reads, arithmetic, branches) is a step of its own; a step answers false
// when the expression can't go on.
class ExpressionRun {
public:
    ExpressionRun(std::uintptr_t at, const LoadedImage& image, const RegisterState& state)
        : r_(at, image.readableStart(), image.readableEnd()), state_(state) {}

    Reader& reader() { return r_; }
    bool push(std::uint64_t value) {
        if (top_ == kDepth)
            return false;
        stack_[top_++] = value;
        return true;
    }
    // The value on top, when there is one.
    bool result(std::uint64_t& value) const {
        if (top_ == 0)
            return false;
        value = stack_[top_ - 1];
        return true;
    }

    bool operation(std::uint8_t op) {
        if (op >= 0x30 && op <= 0x4F) // lit0..lit31
            return push(op - 0x30u);
        if (op >= 0x70 && op <= 0x8F) // breg0..breg31
            return pushRegister(op - 0x70u);
        switch (op) {
        case 0x03:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x11:
            return pushConstant(op);
        case 0x06:
        case 0x94:
            return dereference(op);
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x17:
            return moveOnStack(op);
        case 0x19:
        case 0x1F:
        case 0x20:
        case 0x23:
            return unary(op);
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
        case 0x2E:
            return binary(op);
        case 0x28: // bra
        case 0x2F: // skip
            return branch(op);
        case 0x92: // bregx
            return pushRegister(r_.uleb());
        case 0x96: // nop
            return true;
        default:
            return false;
        }
    }

private:
    static constexpr int kDepth = 32;

    bool has(int count) const { return top_ >= count; }

    // addr, const1u .. const8s, constu and consts.
    bool pushConstant(std::uint8_t op) {
        switch (op) {
        case 0x08:
            return push(r_.fixed<std::uint8_t>());
        case 0x09:
            return push(static_cast<std::uint64_t>(static_cast<std::int64_t>(r_.fixed<std::int8_t>())));
        case 0x0A:
            return push(r_.fixed<std::uint16_t>());
        case 0x0B:
            return push(static_cast<std::uint64_t>(static_cast<std::int64_t>(r_.fixed<std::int16_t>())));
        case 0x0C:
            return push(r_.fixed<std::uint32_t>());
        case 0x0D:
            return push(static_cast<std::uint64_t>(static_cast<std::int64_t>(r_.fixed<std::int32_t>())));
        case 0x10:
            return push(r_.uleb());
        case 0x11:
            return push(static_cast<std::uint64_t>(r_.sleb()));
        default: // addr, const8u, const8s
            return push(r_.fixed<std::uint64_t>());
        }
    }

    // A register's value plus the offset that follows.
    bool pushRegister(std::uint64_t reg) {
        const std::int64_t offset = r_.sleb();
        if (reg >= static_cast<std::uint64_t>(RegisterState::kDwarfCount))
            return false;
        return push(state_.dwarf(static_cast<int>(reg)) + static_cast<std::uint64_t>(offset));
    }

    // deref and deref_size: the top replaced by what it points at.
    bool dereference(std::uint8_t op) {
        if (!has(1))
            return false;
        std::uint64_t value = 0;
        if (op == 0x06) {
            if (!SafeMemory::readValue(stack_[top_ - 1], value))
                return false;
        } else {
            const std::uint8_t size = r_.fixed<std::uint8_t>();
            if (size == 0 || size > 8 || !SafeMemory::read(&value, stack_[top_ - 1], size))
                return false;
        }
        stack_[top_ - 1] = value;
        return true;
    }

    // dup, drop, over, pick, swap and rot.
    bool moveOnStack(std::uint8_t op) {
        switch (op) {
        case 0x12: // dup
            return has(1) && push(stack_[top_ - 1]);
        case 0x13: // drop
            if (!has(1))
                return false;
            --top_;
            return true;
        case 0x14: // over
            return has(2) && push(stack_[top_ - 2]);
        case 0x15: { // pick
            const std::uint8_t index = r_.fixed<std::uint8_t>();
            return has(index + 1) && push(stack_[top_ - 1 - index]);
        }
        case 0x16: // swap
            if (!has(2))
                return false;
            std::swap(stack_[top_ - 1], stack_[top_ - 2]);
            return true;
        default: { // rot
            if (!has(3))
                return false;
            const std::uint64_t t = stack_[top_ - 1];
            stack_[top_ - 1] = stack_[top_ - 2];
            stack_[top_ - 2] = stack_[top_ - 3];
            stack_[top_ - 3] = t;
            return true;
        }
        }
    }

    // abs, neg, not and plus_uconst, on the top.
    bool unary(std::uint8_t op) {
        if (!has(1))
            return false;
        std::uint64_t& top = stack_[top_ - 1];
        const auto signedTop = static_cast<std::int64_t>(top);
        switch (op) {
        case 0x19: // abs
            top = static_cast<std::uint64_t>(signedTop < 0 ? -signedTop : signedTop);
            break;
        case 0x1F: // neg
            top = static_cast<std::uint64_t>(-signedTop);
            break;
        case 0x20: // not
            top = ~top;
            break;
        default: // plus_uconst
            top += r_.uleb();
            break;
        }
        return true;
    }

    // The arithmetic, logic and comparison operations of the two values on
    // top, which give way to the result.
    bool binary(std::uint8_t op) {
        if (!has(2))
            return false;
        const std::uint64_t b = stack_[--top_];
        const std::uint64_t a = stack_[top_ - 1];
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
        stack_[top_ - 1] = v;
        return true;
    }

    // bra (taken when the popped top is not zero) and skip.
    bool branch(std::uint8_t op) {
        if (op == 0x28 && !has(1))
            return false;
        const std::int16_t skip = r_.fixed<std::int16_t>();
        if (op == 0x2F || stack_[--top_] != 0)
            r_.seek(r_.position() + skip);
        return true;
    }

    Reader r_;
    const RegisterState& state_;
    std::uint64_t stack_[kDepth];
    int top_ = 0;
};

// Evaluates the expression at `at`; `push` starts the stack (the CFA).
bool evaluate(std::uintptr_t at, std::uint32_t length, const LoadedImage& image, const RegisterState& state,
              bool push, std::uint64_t initial, std::uint64_t& result) {
    ExpressionRun run(at, image, state);
    if (push)
        run.push(initial);
    Reader& r = run.reader();
    const std::uintptr_t end = at + length;
    while (r.ok() && !r.atOrPast(end))
        if (!run.operation(r.fixed<std::uint8_t>()))
            return false;
    return r.ok() && run.result(result);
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
