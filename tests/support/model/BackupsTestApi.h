#pragma once

#include "model/Backups.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace morvaines {

// What tests do with the backups that the application never does: hold a
// backup between its steps while it runs. (Test support: the program never
// links it.)
class BackupsTestApi {
public:
    BackupsTestApi() = delete;

    // A hold on the backups, let go when it goes (however the test ends: an
    // assertion that returns early lets the backups go all the same) or
    // when letGo() is called; one hold at a time.
    class [[nodiscard]] Hold {
    public:
        Hold() = default;
        ~Hold() { letGo(); }
        Hold(Hold&& other) noexcept : holds_(std::exchange(other.holds_, false)) {}
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // Backups go straight through again.
        void letGo();

    private:
        friend class BackupsTestApi;
        explicit Hold(bool holds) : holds_(holds) {}
        bool holds_ = false;
    };

    // While the hold lasts, the copy of every backup waits before each
    // object it copies until that backup is abandoned, `seconds` at most
    // each time; `held`, when given, is set once a copy waits (and the main
    // run loop woken).
    static Hold holdCopiesUntilAbandoned(std::shared_ptr<std::atomic<bool>> held = {}, double seconds = 60);
    // While the hold lasts, `reached` runs on the backup's thread as a
    // backup that may be abandoned comes to each of its steps.
    static Hold atEachStep(std::function<void(BackupStep)> reached);
};

} // namespace morvaines
