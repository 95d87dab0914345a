#pragma once

// One version of the application as the distribution service lists it: its
// name, build and marketing versions, release notes (HTML), date, download
// size and whether it is mandatory. The update manager keeps the list in the
// user defaults as a keyed archive; the update screen shows the texts.

#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchive.h"

#include <optional>
#include <string>

namespace vigil {

class VGAppVersionMetaInfo {
public:
    static constexpr const char* kClassName = "VGAppVersionMetaInfo";

    // A record of one element of the service's answer. A text field holding
    // a number takes its decimal text; any other type (or an element that is
    // not an object) leaves the record invalid.
    static VGAppVersionMetaInfo appVersionMetaInfoFromDict(const fnd::Value& element);

    std::optional<std::string> name;
    std::optional<std::string> version;      // the build version
    std::optional<std::string> shortVersion; // the marketing version
    std::optional<std::string> notes;        // release notes, HTML
    std::optional<fnd::Date> date;
    std::optional<double> size; // bytes
    std::optional<bool> mandatory;

    // 0 clears the date, any other value sets it (seconds since 1970).
    void setDateWithTimestamp(double timestamp);
    // A name and a version (both non-empty) and a date, every field of its type.
    bool isValid() const;
    // "Version 1.2 (34)", or "Version 34" without a marketing version: a
    // line of its own, beginning with a capital ("Verze 1.2 (34)").
    std::string versionString() const;
    // The start of the version line, its word: "Version" ("Verze").
    std::string versionWord() const;
    // The end of the version lines that names the build: "(34)", or "34"
    // without a marketing version.
    std::string buildText() const;
    // "Morvaines+ Version 1.2 (34)", the version word as the table writes it
    // inside a sentence ("Morvaines+ verze 1.2 (34)").
    std::string nameAndVersionString() const;
    // The date in the medium style of the user's locale ("" without one).
    std::string dateString() const;
    // The size in megabytes with one decimal in the user's locale ("1.5 MB",
    // "1,5 MB" in Czech), or "0 MB" without a size.
    std::string sizeInMB() const;
    std::string notesOrEmptyString() const { return notes.value_or(""); }

    bool operator==(const VGAppVersionMetaInfo& other) const;

    fnd::ArchivedObjectPtr encode() const;
    static VGAppVersionMetaInfo decode(const fnd::ArchivedObject& object);

private:
    // The version word and numbers as they stand inside a sentence.
    std::string versionText() const;

    bool wrongType_ = false;
};

} // namespace vigil
