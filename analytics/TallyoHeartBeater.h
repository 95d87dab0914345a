#pragma once

#include <memory>
#include <mutex>

namespace fnd {
class Timer;
}

namespace analytics {

// A repeating timer on the main run loop that posts
// "TallyoHeartBeatNotification" (no sender) at each tick. One per process.
class TallyoHeartBeater : public std::enable_shared_from_this<TallyoHeartBeater> {
public:
    static constexpr const char* kHeartBeatNotification = "TallyoHeartBeatNotification";

    // Creates the instance and starts it on the first call; later calls
    // return the first instance.
    static std::shared_ptr<TallyoHeartBeater> createAndStartInstance(double interval);
    static std::shared_ptr<TallyoHeartBeater> instance();

    TallyoHeartBeater() = default;
    ~TallyoHeartBeater();
    TallyoHeartBeater(const TallyoHeartBeater&) = delete;
    TallyoHeartBeater& operator=(const TallyoHeartBeater&) = delete;

    // (Re)starts the timer with `interval` seconds (the object must be held
    // by a shared_ptr).
    void start(double interval);
    void heartBeat();

private:
    friend class TallyoTestApi; // tests drop the process's instance

    static inline std::mutex instanceMutex_;
    static inline std::shared_ptr<TallyoHeartBeater> instance_;

    std::shared_ptr<fnd::Timer> timer_;
};

} // namespace analytics
