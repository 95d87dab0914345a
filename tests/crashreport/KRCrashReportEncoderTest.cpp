#include "crashreport/Source/KRCrashReportEncoder.h"

#include "tests/crashreport/CrashReportTestSupport.h"

#include <gtest/gtest.h>
#include <string>

using crashtest::decodeStrict;
using crashtest::fieldNumbers;
using crashtest::SampleReport;
using crashtest::wireFields;
using Numbers = std::vector<std::uint32_t>;

namespace {

std::span<const std::uint8_t> body(const crashtest::Bytes& file) {
    return std::span(file).subspan(8);
}

TEST(KRCrashReportEncoderTest, SyntheticReportDecodesToTheValuesWritten) {
    SampleReport sample;
    sample.exception = KRCrashReportEncoder::Exception{"std::runtime_error", "boom", {}};
    sample.exceptionFrames = {{0x401100, "thrower", 0x4010f0}};
    const auto file = sample.write();
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "krcrash");
    EXPECT_EQ(file[7], 1);

    auto report = decodeStrict(file);
    ASSERT_TRUE(report) << "the schema's required fields are all present";
    ASSERT_TRUE(report->report_info);
    EXPECT_STREQ(report->report_info->report_guid, sample.guid.c_str());
    const auto* sys = report->system_info;
    EXPECT_EQ(sys->operating_system, 3);
    EXPECT_STREQ(sys->os_version, "12");
    EXPECT_STREQ(sys->os_build, "6.1.0-test");
    EXPECT_EQ(sys->architecture, KRCRASH__ARCHITECTURE__X86_64);
    EXPECT_EQ(sys->timestamp, 1700000000);
    const auto* machine = report->machine_info;
    EXPECT_STREQ(machine->model, "x86_64");
    EXPECT_EQ(machine->processor->encoding,
              KRCRASH__CRASH_REPORT__PROCESSOR__TYPE_ENCODING__TYPE_ENCODING_MACH);
    EXPECT_EQ(machine->processor->type, 0x01000007u);
    EXPECT_EQ(machine->processor_count, 4u);
    EXPECT_EQ(machine->logical_processor_count, 8u);
    const auto* app = report->application_info;
    EXPECT_STREQ(app->identifier, "com.example.app");
    EXPECT_STREQ(app->version, "100");
    EXPECT_STREQ(app->short_version, "1.0.0");
    EXPECT_EQ(app->startup_timestamp, 1699999000);
    const auto* proc = report->process_info;
    EXPECT_STREQ(proc->process_name, "morvaines");
    EXPECT_EQ(proc->process_id, 4242u);
    EXPECT_STREQ(proc->process_path, "/opt/app/morvaines");
    EXPECT_STREQ(proc->parent_process_name, "bash");
    EXPECT_EQ(proc->parent_process_id, 4000u);
    EXPECT_TRUE(proc->native);

    ASSERT_EQ(report->n_threads, 2u);
    const auto* crashed = report->threads[1];
    EXPECT_EQ(crashed->thread_number, 1u);
    EXPECT_TRUE(crashed->crashed);
    ASSERT_EQ(crashed->n_frames, 2u);
    EXPECT_EQ(crashed->frames[0]->pc, 0x401010u);
    EXPECT_STREQ(crashed->frames[0]->symbol, "crashHere");
    EXPECT_EQ(crashed->frames[0]->symbol_start, 0x401000u);
    EXPECT_EQ(crashed->frames[1]->symbol, nullptr);
    EXPECT_FALSE(crashed->frames[1]->has_symbol_start) << "a frame never has a start without a symbol";
    ASSERT_EQ(crashed->n_registers, 2u);
    EXPECT_STREQ(crashed->registers[1]->name, "rsp");
    EXPECT_EQ(crashed->registers[1]->value, 0x7ffc0000u);
    EXPECT_EQ(report->threads[0]->n_registers, 0u);

    ASSERT_EQ(report->n_binary_images, 2u);
    const auto* image = report->binary_images[0];
    EXPECT_EQ(image->base_address, 0x400000u);
    EXPECT_EQ(image->size, 0x10000u);
    EXPECT_STREQ(image->name, "/opt/app/morvaines");
    ASSERT_TRUE(image->has_uuid);
    EXPECT_EQ(std::vector<std::uint8_t>(image->uuid.data, image->uuid.data + image->uuid.len), sample.uuid);
    EXPECT_FALSE(report->binary_images[1]->has_uuid);
    EXPECT_TRUE(report->binary_images[1]->code_type) << "the code type is written also without an identifier";

    ASSERT_TRUE(report->exception);
    EXPECT_STREQ(report->exception->name, "std::runtime_error");
    EXPECT_STREQ(report->exception->reason, "boom");
    ASSERT_EQ(report->exception->n_frames, 1u);
    EXPECT_STREQ(report->exception->frames[0]->symbol, "thrower");
    EXPECT_STREQ(report->signal->name, "SIGSEGV");
    EXPECT_STREQ(report->signal->code, "SEGV_MAPERR");
    EXPECT_EQ(report->signal->address, 0x10u);
}

TEST(KRCrashReportEncoderTest, FieldsAreWrittenInTheWritersOrder) {
    SampleReport sample;
    const auto file = sample.write();
    EXPECT_EQ(file[8], 0x4A) << "report_info comes first";
    EXPECT_EQ(fieldNumbers(body(file)), (Numbers{9, 1, 8, 2, 7, 3, 3, 4, 4, 6}));

    sample.exception = KRCrashReportEncoder::Exception{"E", "R", {}};
    const auto withException = sample.write();
    EXPECT_EQ(fieldNumbers(body(withException)), (Numbers{9, 1, 8, 2, 7, 3, 3, 4, 4, 5, 6}));

    const auto top = wireFields(body(file));
    EXPECT_EQ(fieldNumbers(top[1].payload), (Numbers{1, 2, 5, 3, 4})) << "system info";
    EXPECT_EQ(fieldNumbers(top[2].payload), (Numbers{1, 2, 3, 4})) << "machine info";
    EXPECT_EQ(fieldNumbers(wireFields(top[2].payload)[1].payload), (Numbers{1, 2, 3})) << "processor";
    EXPECT_EQ(fieldNumbers(top[3].payload), (Numbers{1, 2, 3, 4})) << "application info";
    EXPECT_EQ(fieldNumbers(top[4].payload), (Numbers{1, 2, 3, 4, 5, 6})) << "process info";
    EXPECT_EQ(fieldNumbers(top[6].payload), (Numbers{1, 3, 2, 2, 4, 4})) << "crashed thread";
    const auto frames = wireFields(top[6].payload);
    EXPECT_EQ(fieldNumbers(frames[2].payload), (Numbers{3, 4, 5})) << "frame with a symbol";
    EXPECT_EQ(fieldNumbers(frames[3].payload), (Numbers{3})) << "frame without a symbol";
    EXPECT_EQ(fieldNumbers(top[7].payload), (Numbers{2, 1, 3, 4, 5})) << "image: size before base";
    EXPECT_EQ(top[7].payload[0], 0x10);
    EXPECT_EQ(fieldNumbers(top[8].payload), (Numbers{2, 1, 3, 5})) << "image without identifier";
    EXPECT_EQ(fieldNumbers(top[9].payload), (Numbers{1, 2, 3})) << "signal";
}

TEST(KRCrashReportEncoderTest, OptionalPartsAreLeftOutWhenUnknown) {
    SampleReport sample;
    sample.system.osBuild.reset();
    sample.machine->model.reset();
    sample.process =
        KRCrashReportEncoder::ProcessInfo{std::nullopt, 2147483648u, std::nullopt, std::nullopt, 1, false};
    const auto file = sample.write();
    const auto top = wireFields(body(file));
    EXPECT_EQ(fieldNumbers(top[1].payload), (Numbers{1, 2, 3, 4}));
    EXPECT_EQ(fieldNumbers(top[2].payload), (Numbers{2, 3, 4}));
    EXPECT_EQ(fieldNumbers(top[4].payload), (Numbers{2, 5, 6}));
    EXPECT_EQ(crashtest::hex(top[4].payload.first(6)), "10 80 80 80 80 08");
    auto report = decodeStrict(file);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->process_info->process_id, 2147483648u);
    EXPECT_FALSE(report->process_info->native);
}

TEST(KRCrashReportEncoderTest, SizesOfFramesAndThreadsAddUpToTheWrittenThread) {
    SampleReport sample;
    const KRCrashReportEncoder::Thread thread{1, true, sample.crashedFrames, sample.registers};
    std::size_t content = KRCrashReportEncoder::threadContentSizeWithoutFrames(thread);
    for (const auto& f : sample.crashedFrames)
        content += KRCrashReportEncoder::stackFrameSize(f);
    KRCrashWireEncoder counter(nullptr);
    EXPECT_EQ(KRCrashReportEncoder::writeThread(counter, thread),
              KRCrashWireEncoder::messageFieldSize(3, content));
}

} // namespace
