// The program on a real disk that fills up: a small tmpfs of the test's
// own, mounted in a mount namespace of its own (where the machine lets a
// test make one: as root, or through a user namespace).

#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The run on the disk, step by step, each step's output into `out`: the
// listing on the empty disk (first), on the disk filled up (full), and
// once the filling is gone (freed); the store files' digests before and
// after the full run, and what the stores folder holds after it.
constexpr const char* kScript = R"(set -u
disk="$1"; out="$2"; program="$3"; contacts="$4"
mount -t tmpfs -o size=16m tmpfs "$disk" || exit 90
stores="$disk/home/Documents/CoreDataStores"
run() {
    "$program" --home "$disk/home" --contacts "$contacts" --today 2026-03-15 --zone Europe/Prague \
        --holidays CZ_holidays --format json >"$out/$1.json" 2>"$out/$1.err"
    echo $? >"$out/$1.rc"
}
run first
(cd "$stores" && sha256sum MorvainesPlus.storedata Holidays*.storedata) >"$out/before.sums"
dd if=/dev/zero of="$disk/fill" bs=64k 2>/dev/null
df --output=avail "$disk" | tail -n 1 | tr -d ' ' >"$out/room"
run full
(cd "$stores" && sha256sum MorvainesPlus.storedata Holidays*.storedata) >"$out/after.sums"
ls "$stores" >"$out/full.files"
rm "$disk/fill"
run freed
)";

// The list rows of a JSON listing, one a line.
std::string rows(const std::string& json) {
    std::string out;
    std::size_t at = 0;
    while ((at = json.find("{\"name\": ", at)) != std::string::npos) {
        const std::size_t end = json.find('\n', at);
        out += json.substr(at, end - at) + "\n";
        at = end;
    }
    return out;
}

std::string fileText(const fs::path& file) {
    std::string text = testsupport::readFile(file);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A disk with no room left: the listing says so in one line (the disk
// that is full, what to do) and ends with 1, every store file keeps every
// byte, nothing is set aside; with room again it lists what it listed
// before, the holiday groups chosen still chosen.
TEST(FullDiskTest, AListingOnAFullDiskSaysSoKeepsTheStoresAndListsTheSameOnceThereIsRoom) {
    testsupport::TempDir dir;
    const fs::path disk = dir.path() / "disk";
    const fs::path out = dir.path() / "out";
    fs::create_directories(disk);
    fs::create_directories(out);
    std::vector<std::string> argv = {"sh",
                                     "-c",
                                     kScript,
                                     "sh",
                                     disk.string(),
                                     out.string(),
                                     MORVAINES_APP_EXECUTABLE,
                                     MORVAINES_SAMPLE_CONTACTS};
    // Root mounts in a mount namespace of the run's own; anyone else, where
    // user namespaces are allowed, in one of those.
    argv.insert(argv.begin(), {"unshare", ::geteuid() == 0 ? "-m" : "-rm"});
    const auto ran = testsupport::runProcess(argv);
    if (ran.exitCode == 90 || !fs::exists(out / "first.rc"))
        GTEST_SKIP() << "no tmpfs can be mounted here (" << ran.err << ")";
    ASSERT_EQ(ran.exitCode, 0) << ran.err;

    ASSERT_EQ(fileText(out / "first.rc"), "0") << fileText(out / "first.err");
    EXPECT_EQ(fileText(out / "room"), "0") << "the disk is full";

    const fs::path stores = disk / "home" / "Documents" / "CoreDataStores";
    EXPECT_EQ(fileText(out / "full.rc"), "1");
    EXPECT_EQ(fileText(out / "full.json"), "");
    const std::string said = fileText(out / "full.err");
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    EXPECT_EQ(said.rfind("morvaines: the disk holding " + stores.string() + " is full: ", 0), 0u) << said;
    EXPECT_NE(said.find("free some space and start again"), std::string::npos) << said;
    EXPECT_EQ(fileText(out / "after.sums"), fileText(out / "before.sums")) << "every byte kept";
    EXPECT_EQ(fileText(out / "full.files").find(".damaged-"), std::string::npos) << "nothing set aside";

    ASSERT_EQ(fileText(out / "freed.rc"), "0") << fileText(out / "freed.err");
    const std::string listed = rows(fileText(out / "first.json"));
    EXPECT_NE(listed.find("\"Good Friday\""), std::string::npos) << "the holiday group chosen";
    EXPECT_EQ(rows(fileText(out / "freed.json")), listed) << "the same list, holidays and all";
}

} // namespace
