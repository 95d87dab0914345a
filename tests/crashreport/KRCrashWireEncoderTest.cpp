#include "crashreport/Source/KRCrashWireEncoder.h"

#include "tests/crashreport/CrashReportTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using crashtest::encode;
using crashtest::hex;

namespace {

struct EncoderCase {
    const char* what;
    std::function<std::size_t(KRCrashWireEncoder&)> write;
    const char* bytes;
};

const std::string k128(128, 'a');

const EncoderCase kCases[] = {
    {"uint32 small", [](auto& e) { return e.writeUInt32(2, 1); }, "10 01"},
    {"uint32 2^31 (a process id) is five bytes, never ten",
     [](auto& e) { return e.writeUInt32(2, 2147483648u); }, "10 80 80 80 80 08"},
    {"uint32 max", [](auto& e) { return e.writeUInt32(5, 0xFFFFFFFFu); }, "28 FF FF FF FF 0F"},
    {"uint64 300", [](auto& e) { return e.writeUInt64(1, 300); }, "08 AC 02"},
    {"uint64 max is ten bytes", [](auto& e) { return e.writeUInt64(1, ~0ull); },
     "08 FF FF FF FF FF FF FF FF FF 01"},
    {"negative int64 is ten bytes", [](auto& e) { return e.writeInt64(4, -1); },
     "20 FF FF FF FF FF FF FF FF FF 01"},
    {"negative int32 is sign-extended to ten bytes", [](auto& e) { return e.writeInt32(1, -2); },
     "08 FE FF FF FF FF FF FF FF FF 01"},
    {"int32 positive", [](auto& e) { return e.writeInt32(1, 150); }, "08 96 01"},
    {"sint32 -1 zigzags to 1", [](auto& e) { return e.writeSInt32(1, -1); }, "08 01"},
    {"sint32 min", [](auto& e) { return e.writeSInt32(1, INT32_MIN); }, "08 FF FF FF FF 0F"},
    {"sint64 -2 zigzags to 3", [](auto& e) { return e.writeSInt64(1, -2); }, "08 03"},
    {"sint64 1 zigzags to 2", [](auto& e) { return e.writeSInt64(1, 1); }, "08 02"},
    {"bool", [](auto& e) { return e.writeBool(6, true) + e.writeBool(6, false); }, "30 01 30 00"},
    {"enum", [](auto& e) { return e.writeEnum(1, 3); }, "08 03"},
    {"fixed32 is little-endian", [](auto& e) { return e.writeFixed32(1, 0x01020304); }, "0D 04 03 02 01"},
    {"sfixed32", [](auto& e) { return e.writeSFixed32(1, -2); }, "0D FE FF FF FF"},
    {"fixed64", [](auto& e) { return e.writeFixed64(1, 0x0102030405060708ull); },
     "09 08 07 06 05 04 03 02 01"},
    {"sfixed64", [](auto& e) { return e.writeSFixed64(1, -1); }, "09 FF FF FF FF FF FF FF FF"},
    {"float", [](auto& e) { return e.writeFloat(1, 1.0f); }, "0D 00 00 80 3F"},
    {"double", [](auto& e) { return e.writeDouble(1, -2.0); }, "09 00 00 00 00 00 00 00 C0"},
    {"string without terminating zero", [](auto& e) { return e.writeString(1, "abc"); }, "0A 03 61 62 63"},
    {"empty string", [](auto& e) { return e.writeString(3, ""); }, "1A 00"},
    {"bytes",
     [](auto& e) {
         const unsigned char b[] = {0, 0xFF};
         return e.writeBytes(4, b, 2);
     },
     "22 02 00 FF"},
    {"field 16 takes a two-byte tag", [](auto& e) { return e.writeUInt32(16, 1); }, "80 01 01"},
    {"message: tag, counted length, then the fields",
     [](auto& e) {
         return e.writeMessage(
             9, [](KRCrashWireEncoder& m) { return m.writeString(1, "id") + m.writeUInt32(2, 7); });
     },
     "4A 06 0A 02 69 64 10 07"},
    {"nested messages",
     [](auto& e) {
         return e.writeMessage(3, [](KRCrashWireEncoder& t) {
             return t.writeMessage(2, [](KRCrashWireEncoder& f) { return f.writeUInt64(3, 1); });
         });
     },
     "1A 04 12 02 18 01"},
};

TEST(KRCrashWireEncoderTest, WritesEachFieldTypeAndCountsTheSameBytes) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::size_t written = 0;
        const auto bytes = encode([&](KRCrashWireEncoder& e) { written = c.write(e); });
        EXPECT_EQ(hex(bytes), c.bytes);
        EXPECT_EQ(written, bytes.size());
        KRCrashWireEncoder counter(nullptr);
        EXPECT_TRUE(counter.counting());
        EXPECT_EQ(c.write(counter), bytes.size());
    }
}

TEST(KRCrashWireEncoderTest, LengthOfLongStringsTakesMoreVarintBytes) {
    const auto bytes = encode([&](KRCrashWireEncoder& e) { e.writeString(1, k128); });
    ASSERT_EQ(bytes.size(), 1 + 2 + 128u);
    EXPECT_EQ(hex(std::span(bytes).first(3)), "0A 80 01");
    const std::string big(16384, 'x');
    EXPECT_EQ(KRCrashWireEncoder(nullptr).writeString(1, big), 1 + 3 + big.size());
}

TEST(KRCrashWireEncoderTest, VarintSizes) {
    const std::pair<std::uint64_t, std::size_t> sizes[] = {{0, 1},          {127, 1},   {128, 2},
                                                           {16383, 2},      {16384, 3}, {(1ull << 35) - 1, 5},
                                                           {1ull << 35, 6}, {~0ull, 10}};
    for (auto [value, size] : sizes)
        EXPECT_EQ(KRCrashWireEncoder::varintSize(value), size) << value;
    EXPECT_EQ(KRCrashWireEncoder::messageFieldSize(3, 200), 1 + 2 + 200u);
}

} // namespace
