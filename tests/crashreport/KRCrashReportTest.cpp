#include "crashreport/Source/KRCrashReport.h"

#include "crashreport/Source/KRCrashReporterConstants.h"
#include "tests/crashreport/CrashReportTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using crashtest::Bytes;
using crashtest::encode;
using crashtest::SampleReport;

namespace {

// What a hand-made report leaves out, for the reader's checks.
struct Omit {
    bool system = false, osVersion = false, machineProcessor = false;
    bool application = false, appIdentifier = false, appVersion = false;
    bool signal = false, signalName = false, signalCode = false;
    bool threads = false, registerName = false, framePc = false;
    bool images = false, imageName = false, imageCodeType = false;
    bool exceptionName = false, exceptionReason = false;
    bool withException = false;
};

Bytes handMade(const Omit& o) {
    return encode([&](KRCrashWireEncoder& e) {
        KRCrashReportEncoder::writeHeader(e);
        if (!o.system) {
            e.writeMessage(1, [&](KRCrashWireEncoder& m) {
                return m.writeEnum(1, 3) + (o.osVersion ? 0 : m.writeString(2, "12")) + m.writeEnum(3, 1) +
                       m.writeInt64(4, 5);
            });
        }
        e.writeMessage(8, [&](KRCrashWireEncoder& m) {
            std::size_t n = m.writeString(1, "x86_64");
            if (!o.machineProcessor)
                n += m.writeMessage(2, [](KRCrashWireEncoder& p) { return p.writeUInt64(2, 7); });
            return n + m.writeUInt32(3, 1) + m.writeUInt32(4, 1);
        });
        if (!o.application) {
            e.writeMessage(2, [&](KRCrashWireEncoder& m) {
                return (o.appIdentifier ? 0 : m.writeString(1, "id")) +
                       (o.appVersion ? 0 : m.writeString(2, "1"));
            });
        }
        if (!o.threads) {
            e.writeMessage(3, [&](KRCrashWireEncoder& m) {
                return m.writeUInt32(1, 0) + m.writeBool(3, true) +
                       m.writeMessage(2,
                                      [&](KRCrashWireEncoder& f) {
                                          return o.framePc ? f.writeString(4, "f") : f.writeUInt64(3, 0x10);
                                      }) +
                       m.writeMessage(4, [&](KRCrashWireEncoder& r) {
                           return (o.registerName ? 0 : r.writeString(1, "rip")) + r.writeUInt64(2, 1);
                       });
            });
        }
        if (!o.images) {
            e.writeMessage(4, [&](KRCrashWireEncoder& m) {
                std::size_t n = m.writeUInt64(2, 0x100) + m.writeUInt64(1, 0x1000);
                if (!o.imageName)
                    n += m.writeString(3, "/bin/app");
                if (!o.imageCodeType)
                    n += m.writeMessage(5, [](KRCrashWireEncoder& p) { return p.writeEnum(1, 1); });
                return n;
            });
        }
        if (o.withException || o.exceptionName || o.exceptionReason) {
            e.writeMessage(5, [&](KRCrashWireEncoder& m) {
                return (o.exceptionName ? 0 : m.writeString(1, "E")) +
                       (o.exceptionReason ? 0 : m.writeString(2, "R"));
            });
        }
        if (!o.signal) {
            e.writeMessage(6, [&](KRCrashWireEncoder& m) {
                return (o.signalName ? 0 : m.writeString(1, "SIGSEGV")) +
                       (o.signalCode ? 0 : m.writeString(2, "SEGV_MAPERR")) + m.writeUInt64(3, 0);
            });
        }
    });
}

struct ErrorCase {
    const char* text;
    std::function<void(Omit&)> omit;
};

TEST(KRCrashReportTest, EachMissingPartGivesItsOwnError) {
    const ErrorCase cases[] = {
        {"Crash report is missing System Information section", [](Omit& o) { o.system = true; }},
        {"Crash report is missing System Information OS version field", [](Omit& o) { o.osVersion = true; }},
        {"Crash report is missing processor info section", [](Omit& o) { o.machineProcessor = true; }},
        {"Crash report is missing Application Information section", [](Omit& o) { o.application = true; }},
        {"Crash report is missing Application Information app identifier field",
         [](Omit& o) { o.appIdentifier = true; }},
        {"Crash report is missing Application Information app version field",
         [](Omit& o) { o.appVersion = true; }},
        {"Crash report is missing Signal Information section", [](Omit& o) { o.signal = true; }},
        {"Crash report is missing signal name field", [](Omit& o) { o.signalName = o.signalCode = true; }},
        {"Crash report is missing signal code field", [](Omit& o) { o.signalCode = true; }},
        {"Crash report is missing thread state information", [](Omit& o) { o.threads = true; }},
        {"Crash report is missing stack frame information", [](Omit& o) { o.framePc = true; }},
        {"Missing register name in register value", [](Omit& o) { o.registerName = true; }},
        {"Crash report is missing binary image information", [](Omit& o) { o.images = true; }},
        {"Missing image name in image record", [](Omit& o) { o.imageName = true; }},
        {"Crash report is missing processor info section", [](Omit& o) { o.imageCodeType = true; }},
        {"Crash report is missing exception name field", [](Omit& o) { o.exceptionName = true; }},
        {"Crash report is missing exception reason field", [](Omit& o) { o.exceptionReason = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Omit omit;
        c.omit(omit);
        auto report = KRCrashReport::initWithData(handMade(omit));
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().domain, KRCrashReporterErrorDomain);
        EXPECT_EQ(report.error().code, KRCrashReporterErrorCrashReportInvalid);
        EXPECT_EQ(report.error().localizedDescription(), c.text);
    }
    auto complete = KRCrashReport::initWithData(handMade(Omit{.withException = true}));
    ASSERT_TRUE(complete) << complete.error().localizedDescription();
    EXPECT_FALSE(complete->hasReportInfo()) << "a report without report info decodes";
    EXPECT_FALSE(complete->hasProcessInfo());
    EXPECT_FALSE(complete->exceptionInfo()->stackFrames()) << "an exception without frames has none";
}

TEST(KRCrashReportTest, HeaderErrors) {
    const Bytes good = SampleReport().write();
    struct HeaderCase {
        const char* what;
        Bytes bytes;
        const char* text;
    };
    Bytes badMagic = good;
    badMagic[0] = 'K';
    Bytes version2 = good;
    version2[7] = 2;
    Bytes garbage(good.begin(), good.begin() + 8);
    garbage.insert(garbage.end(), {0xFF, 0xFF, 0xFF});
    const HeaderCase cases[] = {
        {"empty", {}, "Could not decode truncated crash log"},
        {"exactly the header", Bytes(good.begin(), good.begin() + 8), "Could not decode truncated crash log"},
        {"magic", badMagic, "Could not decode invalid crash log header"},
        {"version", version2, "Could not decode unsupported crash report version: 2"},
        {"message", garbage, "An unknown error occured decoding the crash report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto report = KRCrashReport::initWithData(c.bytes);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().code, KRCrashReporterErrorCrashReportInvalid);
        EXPECT_EQ(report.error().localizedDescription(), c.text);
    }
}

TEST(KRCrashReportTest, AGoodReportGivesTheWholeTree) {
    SampleReport sample;
    sample.exception = KRCrashReportEncoder::Exception{"std::runtime_error", "boom", {}};
    sample.exceptionFrames = {{0x401100, "thrower", 0x4010f0}};
    auto decoded = KRCrashReport::initWithData(sample.write());
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription();
    const KRCrashReport& r = *decoded;
    EXPECT_EQ(r.systemInfo().operatingSystem(), KRCrashReportOperatingSystemUnknown);
    EXPECT_EQ(r.systemInfo().operatingSystemVersion(), "12");
    EXPECT_EQ(r.systemInfo().operatingSystemBuild(), "6.1.0-test");
    EXPECT_EQ(r.systemInfo().architecture(), KRCrashReportArchitectureX86_64);
    EXPECT_EQ(r.systemInfo().timestamp()->unixTime(), 1700000000);
    ASSERT_TRUE(r.hasMachineInfo());
    EXPECT_EQ(r.machineInfo()->modelName(), "x86_64");
    EXPECT_EQ(r.machineInfo()->processorInfo().typeEncoding(), KRCrashReportProcessorTypeEncodingMach);
    EXPECT_EQ(r.machineInfo()->processorInfo().type(), 0x01000007u);
    EXPECT_EQ(r.applicationInfo().applicationIdentifier(), "com.example.app");
    EXPECT_EQ(r.applicationInfo().applicationStartupTimestamp()->unixTime(), 1699999000);
    ASSERT_TRUE(r.hasProcessInfo());
    EXPECT_EQ(r.processInfo()->processName(), "morvaines");
    EXPECT_EQ(r.processInfo()->parentProcessID(), 4000u);
    EXPECT_EQ(r.signalInfo().name(), "SIGSEGV");
    EXPECT_EQ(r.signalInfo().address(), 0x10u);
    ASSERT_EQ(r.threads().size(), 2u);
    const auto& crashed = r.threads()[1];
    EXPECT_TRUE(crashed.crashed());
    EXPECT_EQ(crashed.threadNumber(), 1);
    EXPECT_EQ(crashed.stackFrames()[0].symbolName(), "crashHere");
    EXPECT_EQ(crashed.stackFrames()[0].symbolStart(), 0x401000u);
    EXPECT_FALSE(crashed.stackFrames()[1].symbolName());
    EXPECT_EQ(crashed.stackFrames()[1].symbolStart(), 0u);
    EXPECT_EQ(crashed.registers()[0].registerName(), "rip");
    ASSERT_EQ(r.images().size(), 2u);
    EXPECT_EQ(r.images()[0].imageUUID(), "00112233445566778899aabbccddeeff");
    EXPECT_FALSE(r.images()[1].hasImageUUID());
    ASSERT_TRUE(r.hasExceptionInfo());
    EXPECT_EQ(r.exceptionInfo()->exceptionName(), "std::runtime_error");
    ASSERT_TRUE(r.exceptionInfo()->stackFrames());
    EXPECT_EQ((*r.exceptionInfo()->stackFrames())[0].symbolName(), "thrower");
    ASSERT_TRUE(r.hasReportInfo());
    EXPECT_EQ(r.reportInfo()->reportGUID(), sample.guid);
}

TEST(KRCrashReportTest, ZeroTimesAndEmptyIdentifiersCountAsAbsent) {
    SampleReport sample;
    sample.system.timestamp = 0;
    sample.application.startupTimestamp = 0;
    sample.uuid.clear();
    auto r = KRCrashReport::initWithData(sample.write());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->systemInfo().timestamp());
    EXPECT_FALSE(r->applicationInfo().applicationStartupTimestamp());
    EXPECT_FALSE(r->images()[0].hasImageUUID());
}

TEST(KRCrashReportTest, ImageForAddressUsesHalfOpenRangesInImageOrder) {
    auto r = KRCrashReport::initWithData(SampleReport().write());
    ASSERT_TRUE(r);
    const struct {
        std::uint64_t address;
        const char* image;
    } cases[] = {
        {0x3fffff, nullptr}, {0x400000, "/opt/app/morvaines"},   {0x40ffff, "/opt/app/morvaines"},
        {0x410000, nullptr}, {0x7f0000000000, "/lib/libc.so.6"}, {0x7f0000002000, nullptr},
    };
    for (const auto& c : cases) {
        const auto* image = r->imageForAddress(c.address);
        if (!c.image)
            EXPECT_EQ(image, nullptr) << std::hex << c.address;
        else
            EXPECT_EQ(image ? image->imageName() : "", c.image) << std::hex << c.address;
    }
}

} // namespace
