#include "platform/system/CpuType.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ProcessInfo.h"
#include "platform/system/SafeMemory.h"
#include "platform/system/SignalNames.h"
#include "platform/system/ThreadList.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(SafeMemoryTest, ReadsMappedMemoryAndFailsOnUnmappedMemory) {
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* mapping = static_cast<char*>(
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mapping, MAP_FAILED);
    std::memset(mapping, 'a', page);
    std::memcpy(mapping + page - 6, "tail!", 6);
    ::munmap(mapping + page, page);
    const auto base = reinterpret_cast<std::uintptr_t>(mapping);

    char buffer[64];
    EXPECT_TRUE(sys::SafeMemory::read(buffer, base, 16));
    EXPECT_FALSE(sys::SafeMemory::read(buffer, base + page, 8)) << "the unmapped page";
    EXPECT_FALSE(sys::SafeMemory::read(buffer, base + page - 4, 8)) << "a range running into it";
    EXPECT_EQ(sys::SafeMemory::readPrefix(buffer, base + page - 4, 8), 4u);
    EXPECT_EQ(sys::SafeMemory::copyString(buffer, sizeof buffer, base + page - 6), 5);
    EXPECT_STREQ(buffer, "tail!");
    EXPECT_EQ(sys::SafeMemory::copyString(buffer, sizeof buffer, base + page), -1);
    EXPECT_EQ(sys::SafeMemory::copyString(buffer, 4, base), 3) << "cut to the buffer, terminated";
    EXPECT_STREQ(buffer, "aaa");
    std::uint64_t word;
    EXPECT_FALSE(sys::SafeMemory::readValue(0, word));
    ::munmap(mapping, page);
}

TEST(SignalNamesTest, NamesComeFromTheSystemsMacros) {
    char buffer[sys::SignalNames::kBufferSize];
    const struct {
        int signal;
        const char* name;
    } signals[] = {{SIGABRT, "SIGABRT"}, {SIGIOT, "SIGABRT"}, {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},
                   {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},  {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
                   {SIGUSR1, "SIGUSR1"}, {0, "#0"},           {64, "#64"},          {-3, "#-3"}};
    for (const auto& s : signals)
        EXPECT_STREQ(sys::SignalNames::nameOrNumber(s.signal, buffer), s.name) << s.signal;

    const struct {
        int signal, code;
        const char* name;
    } codes[] = {
        {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"},
        {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
        {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
        {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},
        {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
        {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
        {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
        {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},
        {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
        {SIGABRT, SI_TKILL, "#-6"},
        {SIGABRT, 0, "#0"},
        {SIGILL, 99, "#99"},
        {SIGUSR1, SEGV_MAPERR, "#1"},
    };
    for (const auto& c : codes)
        EXPECT_STREQ(sys::SignalNames::codeNameOrNumber(c.signal, c.code, buffer), c.name)
            << c.signal << " " << c.code;
    EXPECT_STREQ(sys::SignalNames::number(INT_MIN, buffer), "#-2147483648");
}

TEST(ThreadListTest, ListsEveryThreadOfTheProcess) {
    std::atomic<bool> stop{false};
    std::vector<pid_t> started(3);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            started[i] = sys::ThreadList::currentThreadId();
            ++ready;
            while (!stop)
                std::this_thread::yield();
        });
    }
    while (ready < 3)
        std::this_thread::yield();
    pid_t ids[256];
    const int n = sys::ThreadList::read(ids, 256);
    stop = true;
    for (auto& t : threads)
        t.join();
    ASSERT_GT(n, 3);
    const std::vector<pid_t> listed(ids, ids + n);
    EXPECT_NE(std::find(listed.begin(), listed.end(), sys::ThreadList::currentThreadId()), listed.end());
    EXPECT_EQ(listed.front(), ::getpid()) << "the main thread comes first";
    for (pid_t tid : started)
        EXPECT_NE(std::find(listed.begin(), listed.end(), tid), listed.end()) << tid;
    EXPECT_EQ(sys::ThreadList::read(ids, 1), 1) << "cut to the caller's room";
}

TEST(MachineAndProcessInfoTest, DescribeThisMachineAndProcess) {
    const auto machine = sys::MachineInfo::current();
    EXPECT_FALSE(machine.osVersion.empty());
    ASSERT_TRUE(machine.osBuild);
    EXPECT_FALSE(machine.osBuild->empty());
    EXPECT_EQ(machine.logicalProcessorCount, static_cast<std::uint32_t>(::sysconf(_SC_NPROCESSORS_CONF)));
    EXPECT_GE(machine.logicalProcessorCount, machine.physicalProcessorCount);
    EXPECT_EQ(machine.cpuType, sys::CpuType::host());
#if defined(__x86_64__)
    EXPECT_EQ(machine.model, "x86_64");
    EXPECT_EQ(machine.cpuType.type, 0x01000007);
    EXPECT_EQ(machine.cpuType.subtype, 3);
#endif
    const auto process = sys::ProcessInfo::current();
    EXPECT_EQ(process.processID, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(process.parentProcessID, static_cast<std::uint32_t>(::getppid()));
    ASSERT_TRUE(process.name);
    EXPECT_EQ(process.name->substr(0, 6), "system") << "comm keeps the first 15 bytes of the program's name";
    ASSERT_TRUE(process.path);
    EXPECT_NE(process.path->find("system_tests"), std::string::npos);
    EXPECT_FALSE(sys::ProcessInfo::commandName(-1));
}

} // namespace
