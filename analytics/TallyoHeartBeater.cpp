#include "analytics/TallyoHeartBeater.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace analytics {

std::shared_ptr<TallyoHeartBeater> TallyoHeartBeater::createAndStartInstance(double interval) {
    std::lock_guard lock(instanceMutex_);
    if (!instance_) {
        instance_ = std::make_shared<TallyoHeartBeater>();
        instance_->start(interval);
    }
    return instance_;
}

std::shared_ptr<TallyoHeartBeater> TallyoHeartBeater::instance() {
    std::lock_guard lock(instanceMutex_);
    return instance_;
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

} // namespace analytics
