#include "tests/support/device/DeviceTestApi.h"

namespace dev {

void DeviceTestApi::reset() {
    Screen::main() = Screen();
    Device::current() = Device();
    auto& tasks = BackgroundTasks::shared();
    decltype(tasks.tasks_) released;
    std::lock_guard lock(tasks.mutex_);
    released.swap(tasks.tasks_);
}

} // namespace dev
