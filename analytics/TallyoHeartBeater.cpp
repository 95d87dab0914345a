#include "analytics/TallyoHeartBeater.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <mutex>

namespace analytics {

namespace {

std::mutex gMutex;
std::shared_ptr<TallyoHeartBeater> gInstance;

} // namespace

std::shared_ptr<TallyoHeartBeater> TallyoHeartBeater::createAndStartInstance(double interval) {
    std::lock_guard lock(gMutex);
    if (!gInstance) {
        gInstance = std::make_shared<TallyoHeartBeater>();
        gInstance->start(interval);
    }
    return gInstance;
}

std::shared_ptr<TallyoHeartBeater> TallyoHeartBeater::instance() {
    std::lock_guard lock(gMutex);
    return gInstance;
}

TallyoHeartBeater::~TallyoHeartBeater() {
    if (timer_)
        timer_->invalidate();
}

void TallyoHeartBeater::start(double interval) {
    if (timer_)
        timer_->invalidate();
    std::weak_ptr<TallyoHeartBeater> weak = weak_from_this();
    timer_ = fnd::RunLoop::main().scheduleTimer(interval, true, [weak](fnd::Timer&) {
        if (auto beater = weak.lock())
            beater->heartBeat();
    });
}

void TallyoHeartBeater::heartBeat() {
    fnd::NotificationCenter::defaultCenter().post(kHeartBeatNotification);
}

void TallyoHeartBeater::resetForTesting() {
    std::shared_ptr<TallyoHeartBeater> dropped;
    std::lock_guard lock(gMutex);
    dropped = std::move(gInstance);
}

} // namespace analytics
