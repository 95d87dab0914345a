#include "crashreport/Source/KRCrashWireEncoder.h"

#include "crashreport/Source/KRCrashBufferedFile.h"

#include <cstring>

namespace {

std::uint64_t zigzag32(std::int32_t v) {
    return static_cast<std::uint32_t>((static_cast<std::uint32_t>(v) << 1) ^
                                      static_cast<std::uint32_t>(v >> 31));
}

std::uint64_t zigzag64(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

} // namespace

std::size_t KRCrashWireEncoder::varintSize(std::uint64_t value) {
    std::size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

std::size_t KRCrashWireEncoder::writeRaw(const void* bytes, std::size_t length) {
    if (file_)
        file_->write(bytes, length);
    return length;
}

std::size_t KRCrashWireEncoder::writeVarint(std::uint64_t value) {
    unsigned char bytes[10];
    std::size_t n = 0;
    while (value >= 0x80) {
        bytes[n++] = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    bytes[n++] = static_cast<unsigned char>(value);
    return writeRaw(bytes, n);
}

std::size_t KRCrashWireEncoder::writeTag(std::uint32_t field, std::uint32_t wireType) {
    return writeVarint((static_cast<std::uint64_t>(field) << 3) | wireType);
}

std::size_t KRCrashWireEncoder::writeLittleEndian(std::uint64_t value, std::size_t width) {
    unsigned char bytes[8];
    for (std::size_t i = 0; i < width; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return writeRaw(bytes, width);
}

std::size_t KRCrashWireEncoder::writeInt32(std::uint32_t field, std::int32_t value) {
    return writeTag(field, kWireVarint) +
           writeVarint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

std::size_t KRCrashWireEncoder::writeInt64(std::uint32_t field, std::int64_t value) {
    return writeTag(field, kWireVarint) + writeVarint(static_cast<std::uint64_t>(value));
}

std::size_t KRCrashWireEncoder::writeUInt32(std::uint32_t field, std::uint32_t value) {
    return writeTag(field, kWireVarint) + writeVarint(value);
}

std::size_t KRCrashWireEncoder::writeUInt64(std::uint32_t field, std::uint64_t value) {
    return writeTag(field, kWireVarint) + writeVarint(value);
}

std::size_t KRCrashWireEncoder::writeSInt32(std::uint32_t field, std::int32_t value) {
    return writeTag(field, kWireVarint) + writeVarint(zigzag32(value));
}

std::size_t KRCrashWireEncoder::writeSInt64(std::uint32_t field, std::int64_t value) {
    return writeTag(field, kWireVarint) + writeVarint(zigzag64(value));
}

std::size_t KRCrashWireEncoder::writeBool(std::uint32_t field, bool value) {
    return writeTag(field, kWireVarint) + writeVarint(value ? 1 : 0);
}

std::size_t KRCrashWireEncoder::writeEnum(std::uint32_t field, std::int32_t value) {
    return writeTag(field, kWireVarint) + writeVarint(static_cast<std::uint32_t>(value));
}

std::size_t KRCrashWireEncoder::writeFixed32(std::uint32_t field, std::uint32_t value) {
    return writeTag(field, kWireFixed32) + writeLittleEndian(value, 4);
}

std::size_t KRCrashWireEncoder::writeFixed64(std::uint32_t field, std::uint64_t value) {
    return writeTag(field, kWireFixed64) + writeLittleEndian(value, 8);
}

std::size_t KRCrashWireEncoder::writeSFixed32(std::uint32_t field, std::int32_t value) {
    return writeFixed32(field, static_cast<std::uint32_t>(value));
}

std::size_t KRCrashWireEncoder::writeSFixed64(std::uint32_t field, std::int64_t value) {
    return writeFixed64(field, static_cast<std::uint64_t>(value));
}

std::size_t KRCrashWireEncoder::writeFloat(std::uint32_t field, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeFixed32(field, bits);
}

std::size_t KRCrashWireEncoder::writeDouble(std::uint32_t field, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeFixed64(field, bits);
}

std::size_t KRCrashWireEncoder::writeString(std::uint32_t field, std::string_view value) {
    return writeBytes(field, value.data(), value.size());
}

std::size_t KRCrashWireEncoder::writeBytes(std::uint32_t field, const void* bytes, std::size_t length) {
    return writeTag(field, kWireLengthDelimited) + writeVarint(length) + writeRaw(bytes, length);
}
