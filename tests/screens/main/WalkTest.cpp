// Every walk of walks/ runs on a fresh home, and each of its pictures must
// match the committed one in docs/walks/<walk>/ (MORVAINES_WRITE_RENDERS=1
// writes them after a deliberate change). No step may show a text naming a
// phone's model, and a walk in Czech no text of the English tables that the
// Czech ones lack.

#include "model/ZoveVize.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/security/FileKeychain.h"
#include "tests/screens/main/ScriptedWalk.h"
#include "tests/screens/main/UntranslatedTexts.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/UiFixture.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/model/ZoveVizeTestApi.h"
#include "tests/support/security/KeychainTestApi.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

namespace apptest {
namespace {

namespace fs = std::filesystem;

const fs::path kWalks = fs::path(MORVAINES_SOURCE_DIR) / "tests/screens/main/walks";
const fs::path kPictures = fs::path(MORVAINES_SOURCE_DIR) / "docs/walks";

TEST(ScriptedWalkParseTest, StepsAreCheckedWithTheirLines) {
    auto walk = ScriptedWalk::parse("# a comment\nlaunch\n\ntap \"Turn \\\"On\\\"\"  # why\nwait 0.5\n", ".");
    ASSERT_TRUE(walk) << walk.error().localizedDescription();
    ASSERT_EQ(walk->steps().size(), 3u);
    EXPECT_EQ(walk->steps()[1].line, 4);
    EXPECT_EQ(walk->steps()[1].arguments, std::vector<std::string>{"Turn \"On\""});
    for (const char* bad : {"fly away", "tap", "tap \"open", "drag 1 2 3", "press 1", "lift now"}) {
        auto refused = ScriptedWalk::parse(std::string("launch\n") + bad, ".");
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().code, 2) << bad;
    }
}

// $HOME while it lives.
class ScopedHomeVariable {
public:
    explicit ScopedHomeVariable(const fs::path& home) {
        if (const char* before = std::getenv("HOME"))
            before_ = before;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHomeVariable() {
        if (before_)
            ::setenv("HOME", before_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    ScopedHomeVariable(const ScopedHomeVariable&) = delete;
    ScopedHomeVariable& operator=(const ScopedHomeVariable&) = delete;

private:
    std::optional<std::string> before_;
};

class WalkTest : public testsupport::UiFixture {
protected:
    void TearDown() override {
        ui::Application::shared().terminate();
        fnd::RunLoop::main().runUntilIdle();
        ui::Application::shared().setDelegate(nullptr);
        morvaines::ZoveVizeTestApi::resetSharedBook();
        sec::KeychainTestApi::setShared(nullptr);
        contacts::ContactsDatabase::setShared(nullptr);
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                     calstore::AuthorizationStatus::NotDetermined);
        for (const char* key :
             {"InstalledVersion", "Passcode", "PasscodeFailedAttempts", "PasscodeLastFailedAttempt",
              "CalendarSync", "CalendarSyncCalendarID", "CalendarSyncCalendarName",
              "CalendarSyncCalendarType", "AutomaticContactSync"})
            fnd::UserDefaults::standard().removeObject(key);
        (void)fnd::UserDefaults::standard().synchronize();
        UiFixture::TearDown();
    }
};

// The walks of walks/, by file name.
std::vector<fs::path> walkScripts() {
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::directory_iterator(kWalks))
        if (entry.path().extension() == ".walk")
            scripts.push_back(entry.path());
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

// One test a walk (--gtest_filter='Walks/*.RunsAndItsPicturesMatch/cs_first_start'
// runs one), so that each has the hang reporter's whole time to itself.
class EveryWalk : public WalkTest, public testing::WithParamInterface<fs::path> {};

TEST(WalkListTest, TheWalksAreThere) {
    EXPECT_FALSE(walkScripts().empty()) << kWalks;
}

// The anchor a heading of a Markdown page is linked by: its text in lower
// case, spaces as hyphens, punctuation left out.
std::string headingAnchor(const std::string& heading) {
    std::string anchor;
    for (const unsigned char c : heading) {
        if (c == ' ')
            anchor += '-';
        else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
            anchor += static_cast<char>(std::tolower(c));
    }
    return anchor;
}

std::vector<std::string> headingAnchors(const std::string& page) {
    std::vector<std::string> anchors;
    const std::regex heading(R"((^|\n)#+ ([^\n]+))");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), heading); it != std::sregex_iterator();
         ++it)
        anchors.push_back(headingAnchor((*it)[2].str()));
    return anchors;
}

// Every picture and page the documents link to is there, and so is the
// heading a link names (a walk's step renamed draws its picture under
// another name; a passage moved to another page takes its heading along).
TEST(WalkListTest, EveryLinkOfTheDocumentsLeadsSomewhere) {
    const fs::path source(MORVAINES_SOURCE_DIR);
    std::vector<fs::path> documents = {source / "README.md"};
    for (const auto& entry : fs::directory_iterator(source / "docs"))
        if (entry.path().extension() == ".md")
            documents.push_back(entry.path());
    const std::regex link(R"(\]\(([^)\s:#]*)(#[^)\s]*)?\))");
    for (const fs::path& document : documents) {
        const std::string text = testsupport::readFile(document);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator();
             ++it) {
            const std::string file = (*it)[1].str();
            const fs::path target = file.empty() ? document : document.parent_path() / file;
            if (!fs::exists(target)) {
                ADD_FAILURE() << document.filename() << " links to " << file << ", which is not there";
                continue;
            }
            const std::string anchor = (*it)[2].matched ? (*it)[2].str().substr(1) : "";
            if (anchor.empty() || target.extension() != ".md")
                continue;
            const auto anchors = headingAnchors(testsupport::readFile(target));
            EXPECT_NE(std::find(anchors.begin(), anchors.end(), anchor), anchors.end())
                << document.filename() << " links to " << file << "#" << anchor << ", a heading it lacks";
        }
    }
}

// Each folder of pictures is a walk's: none is left of a walk renamed or gone.
TEST(WalkListTest, EveryFolderOfPicturesHasItsWalk) {
    for (const auto& entry : fs::directory_iterator(kPictures))
        EXPECT_TRUE(fs::exists(kWalks / (entry.path().filename().string() + ".walk")))
            << entry.path() << " is the pictures of no walk";
}

TEST_P(EveryWalk, RunsAndItsPicturesMatch) {
    const fs::path& script = GetParam();
    testsupport::TempDir home;
    // The home folder is the user's too: folders are shown from "~", the same in every run.
    const ScopedHomeVariable homeVariable(home.path());
    fnd::setEnvironment(testsupport::fixedEnvironment());
    ASSERT_TRUE(fnd::AppHome::setPath(home.path()));
    // The home's own keychain file, never the desktop's keyring.
    sec::KeychainTestApi::setShared(std::make_shared<sec::FileKeychain>());
    auto walk = ScriptedWalk::load(script);
    ASSERT_TRUE(walk) << walk.error().localizedDescription();
    const fs::path out = fs::path("walks") / script.stem();
    // No step names the phone the screens were designed for: a text that
    // names the device says it is this computer. A walk in Czech shows no
    // English text on any step, and names none of its controls in English.
    const bool czech = walk->language() == "cs";
    auto checkStep = [czech, userData = walk->userDataNames()](const std::string& picture) {
        const std::vector<std::string> texts = textsOnScreen();
        for (const std::string& text : texts)
            if (text.find("iPhone") != std::string::npos || text.find("iPad") != std::string::npos)
                ADD_FAILURE() << picture << " names a phone's model: \"" << text << "\"";
        if (!czech)
            return;
        auto userDatum = [&](const std::string& text) {
            return std::find(userData.begin(), userData.end(), text) != userData.end();
        };
        for (const std::string& text : UntranslatedTexts::bundle().english(texts))
            if (!userDatum(text))
                ADD_FAILURE() << picture << " shows the English \"" << text << "\"";
        for (const std::string& label : UntranslatedTexts::bundle().english(accessibilityLabelsOnScreen()))
            if (!userDatum(label))
                ADD_FAILURE() << picture << " names a control in English: \"" << label << "\"";
    };
    std::optional<fnd::ScopedLogCapture> logs;
    if (czech)
        logs.emplace();
    auto pictures = walk->run(out, checkStep);
    if (logs)
        for (const fnd::LogEntry& entry : logs->entries())
            if (entry.message.find("the English one is shown") != std::string::npos)
                ADD_FAILURE() << entry.message;
    ASSERT_TRUE(pictures) << pictures.error().localizedDescription();
    for (const fs::path& picture : *pictures) {
        auto image = gfx::Image::fromFile(picture).valueOr(nullptr);
        ASSERT_TRUE(image) << picture;
        EXPECT_TRUE(testsupport::matchesGolden(*image, kPictures / script.stem() / picture.filename()));
    }
    // Nothing else: a picture of a step renamed or gone would be shown in
    // the documents as what the walk draws.
    EXPECT_TRUE(testsupport::holdsOnlyGoldens(kPictures / script.stem(), *pictures));
}

INSTANTIATE_TEST_SUITE_P(Walks, EveryWalk, testing::ValuesIn(walkScripts()),
                         [](const testing::TestParamInfo<fs::path>& info) {
                             std::string name = info.param.stem().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

} // namespace
} // namespace apptest
