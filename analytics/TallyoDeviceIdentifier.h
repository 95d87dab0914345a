#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace analytics {

// The persistent device identifier of the reports: "ID" and an upper-case
// UUID (38 characters), kept with an 8-digit hexadecimal checksum in a file
// of the application's own data folder that only the user can read. No
// identifier is derived from the hardware.
class TallyoDeviceIdentifier {
public:
    // How the identifier was found: none kept, kept and valid, kept with a
    // wrong checksum, kept with a wrong length. For all but Valid a new one
    // is made and kept.
    enum Status : int { Missing = 1, Valid = 2, BadChecksum = 3, BadLength = 4 };

    struct Identifier {
        std::string uid;
        Status status;
    };

    static Identifier getCFUUIDBasedUIDAndStatus();
    // "ID" followed by a new upper-case UUID.
    static std::string generateCFUUIDBasedUID();
    // The identifier followed by its checksum as eight upper-case hex digits.
    static std::string getCFUUIDBasedUIDWithChecksum(const std::string& uid);
    // The 32-bit remainder the identifier's bits leave, divided bit by bit by
    // 0xB2733599; 0 for fewer than 4 bytes.
    static std::uint32_t generateCFUUIDBasedUIDChecksum(std::string_view uid);

    // Where the identifier is kept: Library/Pasteboards/<name> in the home
    // (empty without a home).
    static std::filesystem::path storagePath();
    static constexpr const char* kPasteboardName = "com.tallyo.pasteboard.uid";
};

} // namespace analytics
