#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class KRCrashBufferedFile;

// The protocol-buffer field encoder of the crash report writer. Given a file
// it writes each field; given none it only counts. Either way every call
// returns the number of bytes the field takes, so one set of field writers
// both sizes a message and writes it. Nothing is allocated and no message is
// ever assembled in memory: a message is counted first and then streamed.
class KRCrashWireEncoder {
public:
    // Wire types of the low three bits of a tag.
    static constexpr std::uint32_t kWireVarint = 0;
    static constexpr std::uint32_t kWireFixed64 = 1;
    static constexpr std::uint32_t kWireLengthDelimited = 2;
    static constexpr std::uint32_t kWireFixed32 = 5;

    // `file` null: count only.
    explicit KRCrashWireEncoder(KRCrashBufferedFile* file) : file_(file) {}

    bool counting() const { return file_ == nullptr; }

    // Varint types. A negative int32 is sign-extended to 64 bits (10 bytes);
    // uint32 and enum values take at most 5 bytes; sint32 and sint64 are
    // zigzag-encoded.
    std::size_t writeInt32(std::uint32_t field, std::int32_t value);
    std::size_t writeInt64(std::uint32_t field, std::int64_t value);
    std::size_t writeUInt32(std::uint32_t field, std::uint32_t value);
    std::size_t writeUInt64(std::uint32_t field, std::uint64_t value);
    std::size_t writeSInt32(std::uint32_t field, std::int32_t value);
    std::size_t writeSInt64(std::uint32_t field, std::int64_t value);
    std::size_t writeBool(std::uint32_t field, bool value);
    std::size_t writeEnum(std::uint32_t field, std::int32_t value);
    // Little-endian fixed-width types.
    std::size_t writeFixed32(std::uint32_t field, std::uint32_t value);
    std::size_t writeFixed64(std::uint32_t field, std::uint64_t value);
    std::size_t writeSFixed32(std::uint32_t field, std::int32_t value);
    std::size_t writeSFixed64(std::uint32_t field, std::int64_t value);
    std::size_t writeFloat(std::uint32_t field, float value);
    std::size_t writeDouble(std::uint32_t field, double value);
    // Length-delimited types: the length (without any terminating zero), then the bytes.
    std::size_t writeString(std::uint32_t field, std::string_view value);
    std::size_t writeBytes(std::uint32_t field, const void* bytes, std::size_t length);

    // A nested message: `fields(encoder)` writes the message's fields with
    // the encoder it is given and returns their size. It runs once to count
    // and, when writing, once more to write after the tag and the length.
    template <typename Fields> std::size_t writeMessage(std::uint32_t field, Fields&& fields) {
        KRCrashWireEncoder counter(nullptr);
        const std::size_t length = fields(counter);
        std::size_t size = writeTag(field, kWireLengthDelimited) + writeVarint(length);
        if (!counting())
            fields(*this);
        return size + length;
    }

    // The bytes a message field of `length` content bytes takes in its parent.
    static std::size_t messageFieldSize(std::uint32_t field, std::size_t length) {
        return varintSize(static_cast<std::uint64_t>(field) << 3) + varintSize(length) + length;
    }
    static std::size_t varintSize(std::uint64_t value);

    // Raw pieces, for the file header and for tests.
    std::size_t writeRaw(const void* bytes, std::size_t length);
    std::size_t writeVarint(std::uint64_t value);
    std::size_t writeTag(std::uint32_t field, std::uint32_t wireType);

private:
    std::size_t writeLittleEndian(std::uint64_t value, std::size_t width);

    KRCrashBufferedFile* file_;
};
