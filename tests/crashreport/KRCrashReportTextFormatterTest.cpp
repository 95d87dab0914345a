#include "crashreport/Source/KRCrashReportTextFormatter.h"

#include "crashreport/Source/KRCrashReport.h"
#include "platform/foundation/Text.h"
#include "tests/crashreport/CrashReportTestSupport.h"

#include <gtest/gtest.h>

using crashtest::SampleReport;
using E = KRCrashReportEncoder;

namespace {

KRCrashReport decode(const SampleReport& sample) {
    auto report = KRCrashReport::initWithData(sample.write());
    if (!report)
        throw std::runtime_error(report.error().localizedDescription());
    return std::move(report).value();
}

std::string text(const SampleReport& sample) {
    return KRCrashReportTextFormatter::stringValueForCrashReport(decode(sample), KRCrashReportTextFormatiOS);
}

TEST(KRCrashReportTextFormatterTest, X86_64Report) {
    const std::string expected = R"(Incident Identifier: 3F2504E0-4F89-41D3-9A0C-0305E82C3301
CrashReporter Key:   [TODO]
Hardware Model:      x86_64
Process:         morvaines [4242]
Path:            /opt/app/morvaines
Identifier:      com.example.app
Version:         100
Code Type:       X86-64
Parent Process:  bash [4000]

Date/Time:       2023-11-14 22:13:20 +0000
OS Version:      Unknown (3) 12 (6.1.0-test)
Report Version:  104

Exception Type:  SIGSEGV
Exception Codes: SEGV_MAPERR at 0x10
Crashed Thread:  1

Thread 0:
0   morvaines                           0x00403000 waitForWork + 256

Thread 1 Crashed:
0   morvaines                           0x00401010 crashHere + 16
1   morvaines                           0x00402020 0x400000 + 8224

Thread 1 crashed with X86-64 Thread State:
   rip: 0x0000000000401010    rsp: 0x000000007ffc0000 

Binary Images:
          0x400000 -           0x40ffff +morvaines x86_64  <00112233445566778899aabbccddeeff> /opt/app/morvaines
    0x7f0000000000 -     0x7f0000001fff  libc.so.6 x86_64  <???> /lib/libc.so.6
)";
    EXPECT_EQ(text(SampleReport()), expected);
}

// A report of a 32-bit ARM process without process information, with
// images out of address order (one of a single byte, one empty) and an
// uncaught exception whose second frame lies outside every image.
crashtest::Bytes armReport(bool withExceptionFrames = true) {
    static const char* names[] = {"r0", "r1",  "r2",  "r3",  "r4", "r5", "r6", "r7",  "r8",
                                  "r9", "r10", "r11", "r12", "sp", "lr", "pc", "cpsr"};
    std::vector<E::Register> registers;
    for (int i = 0; i < 17; ++i)
        registers.push_back({names[i], 0x1000u + static_cast<std::uint64_t>(i)});
    const std::vector<E::StackFrame> frames = {{0x401010, "crashHere", 0x401000},
                                               {0x500000, std::nullopt, 0}};
    const std::vector<E::StackFrame> exceptionFrames = {{0x401010, "crashHere", 0x401000},
                                                        {0x10, std::nullopt, 0}};
    return crashtest::encode([&](KRCrashWireEncoder& e) {
        E::writeHeader(e);
        E::writeSystemInfo(e, {1, "6.1.3", "10B329", 5, 0});
        E::writeMachineInfo(e, {"iPhone5,2", {12, 9}, 2, 2});
        E::writeApplicationInfo(e, {"com.example.arm", "7", "1.7", 0});
        E::writeThread(e, {0, false, {}, {}});
        E::writeThread(e, {1, true, frames, registers});
        const std::uint8_t uuid[2] = {0xab, 0x01};
        E::writeBinaryImage(e, {0x500000, 1, "/usr/lib/one", {}, {12, 11}});
        E::writeBinaryImage(e, {0x400000, 0x10000, "/var/app/morvaines", uuid, {12, 9}});
        E::writeBinaryImage(e, {0x600000, 0, "/usr/lib/empty", {}, {7, 3}});
        E::writeException(e, {"NSRangeException", "index 3 beyond bounds",
                              withExceptionFrames ? std::span<const E::StackFrame>(exceptionFrames)
                                                  : std::span<const E::StackFrame>()});
        E::writeSignal(e, {"SIGABRT", "#0", 0});
    });
}

TEST(KRCrashReportTextFormatterTest, ArmReportWithoutProcessInformation) {
    const std::string expected = R"(Incident Identifier: [TODO]
CrashReporter Key:   [TODO]
Hardware Model:      iPhone5,2
Process:         ??? [???]
Path:            ???
Identifier:      com.example.arm
Version:         7
Code Type:       ARM
Parent Process:  ??? [???]

Date/Time:       ???
OS Version:      iPhone OS 6.1.3 (10B329)
Report Version:  104

Exception Type:  SIGABRT
Exception Codes: #0 at 0x0
Crashed Thread:  1

Application Specific Information:
*** Terminating app due to uncaught exception 'NSRangeException', reason: 'index 3 beyond bounds'

Last Exception Backtrace:
0   morvaines                           0x00401010 crashHere + 16
1   ???                                 0x00000010 0x0 + 0


Thread 0:

Thread 1 Crashed:
0   morvaines                           0x00401010 crashHere + 16
1   one                                 0x00500000 0x500000 + 0

Thread 1 crashed with ARM Thread State:
    r0: 0x00001000     r1: 0x00001001     r2: 0x00001002     r3: 0x00001003 
    r4: 0x00001004     r5: 0x00001005     r6: 0x00001006     r7: 0x00001007 
    r8: 0x00001008     r9: 0x00001009    r10: 0x0000100a    r11: 0x0000100b 
    ip: 0x0000100c     sp: 0x0000100d     lr: 0x0000100e     pc: 0x0000100f 
  cpsr: 0x00001010 

Binary Images:
  0x400000 -   0x40ffff  morvaines armv7  <ab01> /var/app/morvaines
  0x500000 -   0x500000  one armv7s  <???> /usr/lib/one
  0x600000 -   0x600000  empty i386  <???> /usr/lib/empty
)";
    auto report = KRCrashReport::initWithData(armReport());
    ASSERT_TRUE(report) << report.error().localizedDescription();
    EXPECT_EQ(KRCrashReportTextFormatter::stringValueForCrashReport(*report, KRCrashReportTextFormatiOS),
              expected);

    auto withoutFrames = KRCrashReport::initWithData(armReport(false));
    ASSERT_TRUE(withoutFrames);
    const std::string text =
        KRCrashReportTextFormatter::stringValueForCrashReport(*withoutFrames, KRCrashReportTextFormatiOS);
    EXPECT_EQ(text.find("Last Exception Backtrace:"), std::string::npos)
        << "an exception without frames lists none";
    EXPECT_NE(text.find("bounds'\n\nThread 0:\n"), std::string::npos);
}

TEST(KRCrashReportTextFormatterTest, ImageNamesAreCutAt32CharactersAndPaddedTo36) {
    const std::string composed = "Cafe\xCC\x81"; // "Café" with a combining accent: four characters
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {std::string(32, 'a'), std::string(32, 'a') + "    "},
        {std::string(33, 'b'), std::string(32, 'b') + "... "},
        {std::string(40, 'c'), std::string(32, 'c') + "... "},
        {composed, composed + std::string(32, ' ')},
    };
    for (const auto& c : cases) {
        const auto bytes = crashtest::encode([&](KRCrashWireEncoder& e) {
            E::writeHeader(e);
            E::writeSystemInfo(e, {3, "12", std::nullopt, 1, 0});
            E::writeApplicationInfo(e, {"id", "1", "1", 0});
            E::writeThread(e, {0, true, {}, {}});
            E::writeBinaryImage(e, {0x1000, 0x100, "/lib/" + c.name, {}, {0x01000007, 3}});
            E::writeSignal(e, {"SIGSEGV", "SEGV_MAPERR", 0});
        });
        auto report = KRCrashReport::initWithData(bytes);
        ASSERT_TRUE(report);
        const KRCrashReportStackFrameInfo frame(0x1010, 0x1000, std::string("f"));
        EXPECT_EQ(KRCrashReportTextFormatter::formatStackFrame(frame, 3, *report),
                  "3   " + c.shown + "0x00001010 f + 16\n")
            << c.name;
        EXPECT_EQ(fnd::graphemeCount(c.shown), 36u);
    }
}

TEST(KRCrashReportTextFormatterTest, FormatReportEncodesTheText) {
    SampleReport sample;
    sample.application.identifier = "com.example.\xC3\xA9t\xC3\xA9"; // "été"
    auto report = KRCrashReport::initWithData(sample.write());
    ASSERT_TRUE(report);
    const std::string text =
        KRCrashReportTextFormatter::stringValueForCrashReport(*report, KRCrashReportTextFormatiOS);
    const auto utf8 =
        KRCrashReportTextFormatter(KRCrashReportTextFormatiOS, KRCrashReportStringEncoding::UTF8)
            .formatReport(*report);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(std::string(utf8->begin(), utf8->end()), text);
    const auto ascii =
        KRCrashReportTextFormatter(KRCrashReportTextFormatiOS, KRCrashReportStringEncoding::ASCII)
            .formatReport(*report);
    ASSERT_TRUE(ascii);
    EXPECT_NE(std::string(ascii->begin(), ascii->end()).find("Identifier:      com.example.?t?\n"),
              std::string::npos);
    const auto latin1 =
        KRCrashReportTextFormatter(KRCrashReportTextFormatiOS, KRCrashReportStringEncoding::ISOLatin1)
            .formatReport(*report);
    ASSERT_TRUE(latin1);
    EXPECT_NE(std::string(latin1->begin(), latin1->end()).find("com.example.\xE9t\xE9\n"), std::string::npos);
}

} // namespace
