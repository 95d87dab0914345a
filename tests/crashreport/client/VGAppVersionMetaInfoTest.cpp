#include "crashreport/client/VGAppVersionMetaInfo.h"

#include "platform/foundation/JSON.h"
#include "platform/foundation/KeyedArchive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

using vigil::VGAppVersionMetaInfo;

VGAppVersionMetaInfo fromJSON(const std::string& json) {
    return VGAppVersionMetaInfo::appVersionMetaInfoFromDict(fnd::readJSON(json).valueOr(fnd::Value()));
}

class VGAppVersionMetaInfoTest : public ::testing::Test {
protected:
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }
};

TEST_F(VGAppVersionMetaInfoTest, ARecordOfTheServicesAnswer) {
    const auto record = fromJSON(R"({"title": "Morvaines+", "version": "110", "shortversion": "1.1",
        "notes": "<p>New</p>", "timestamp": 1770000000, "appsize": 1572864, "mandatory": true})");
    EXPECT_TRUE(record.isValid());
    EXPECT_EQ(record.nameAndVersionString(), "Morvaines+ Version 1.1 (110)");
    EXPECT_EQ(record.versionWord(), "Version");
    EXPECT_EQ(record.dateString(), "Feb 2, 2026");
    EXPECT_EQ(record.sizeInMB(), "1.5\u00A0MB");
    EXPECT_EQ(record.notesOrEmptyString(), "<p>New</p>");
    EXPECT_EQ(record.mandatory, true);
}

// In Czech the version word is lower case inside a sentence and begins a
// line of its own with a capital; the size takes the decimal comma.
TEST_F(VGAppVersionMetaInfoTest, TheTextsInCzech) {
    fnd::Environment env = *fnd::environment();
    env.locale = "cs_CZ";
    env.languages = {"cs"};
    const fnd::ScopedEnvironment czech(env);
    const auto record = fromJSON(R"({"title": "Morvaines+", "version": "110", "shortversion": "1.1",
        "timestamp": 1770000000, "appsize": 1572864})");
    EXPECT_EQ(record.nameAndVersionString(), "Morvaines+ verze 1.1 (110)");
    EXPECT_EQ(record.versionString(), "Verze 1.1 (110)");
    EXPECT_EQ(record.versionWord(), "Verze") << "as the version line begins";
    EXPECT_EQ(record.sizeInMB(), "1,5\u00A0MB");
    EXPECT_EQ(record.dateString(), "2. 2. 2026");
}

// The service's name and version join the title isolated when they could
// turn its direction: an override in the name stops at the name's end.
TEST_F(VGAppVersionMetaInfoTest, TheServicesTextsTurnOnlyThemselvesInTheTitle) {
    const auto record = fromJSON(R"({"title": "\u202eQuonset", "version": "110", "shortversion": "\u202e1.1",
        "timestamp": 1770000000})");
    EXPECT_EQ(record.versionString(), "Version \u2068\u202e1.1\u2069 (110)");
    EXPECT_EQ(record.nameAndVersionString(), "\u2068\u202eQuonset\u2069 Version \u2068\u202e1.1\u2069 (110)");
}

TEST_F(VGAppVersionMetaInfoTest, WhatMakesARecordValidAndItsTexts) {
    struct Case {
        const char* json;
        bool valid;
        const char* versionString;
        const char* size;
    } cases[] = {
        {R"({"title": "A", "version": "7", "timestamp": 1})", true, "Version 7", "0\u00A0MB"},
        {R"({"title": "A", "version": 12, "timestamp": 1})", true, "Version 12", "0\u00A0MB"},
        {R"({"title": "A", "version": "7", "timestamp": 0})", false, "Version 7", "0\u00A0MB"},
        {R"({"title": "A", "version": "7"})", false, "Version 7", "0\u00A0MB"},
        {R"({"title": "", "version": "7", "timestamp": 1})", false, "Version 7", "0\u00A0MB"},
        {R"({"title": "A", "version": ["7"], "timestamp": 1})", false, "Version ", "0\u00A0MB"},
        {R"({"title": "A", "version": "7", "shortversion": "", "timestamp": 1, "appsize": 0})", true,
         "Version 7", "0\u00A0MB"},
        {R"({"title": "A", "version": "7", "timestamp": 1, "appsize": 2097152})", true, "Version 7",
         "2.0\u00A0MB"},
        {R"(["not", "an", "object"])", false, "Version ", "0\u00A0MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto record = fromJSON(c.json);
        EXPECT_EQ(record.isValid(), c.valid);
        EXPECT_EQ(record.versionString(), c.versionString);
        EXPECT_EQ(record.sizeInMB(), c.size);
    }
}

TEST_F(VGAppVersionMetaInfoTest, RecordsAreEqualFieldByFieldAndSurviveTheArchive) {
    const auto record = fromJSON(R"({"title": "A", "version": "7", "shortversion": "1.0", "notes": "x",
        "timestamp": 1770000000, "appsize": 10, "mandatory": false})");
    auto otherNotes = record;
    otherNotes.notes = "y";
    EXPECT_FALSE(record == otherNotes);
    const auto archive = fnd::KeyedArchiver::archivedData(fnd::ArchiveItem(record.encode()));
    ASSERT_TRUE(archive);
    const auto item = fnd::KeyedUnarchiver::unarchive(*archive, {VGAppVersionMetaInfo::kClassName});
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->object());
    EXPECT_TRUE(VGAppVersionMetaInfo::decode(*item->object()) == record);
}

} // namespace
