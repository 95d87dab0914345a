#include "calendarlib/CWWindow.h"

#include "platform/foundation/NotificationCenter.h"

namespace cw {

void CWWindow::motionBegan(const CWEvent&) {
    fnd::NotificationCenter::defaultCenter().post(kCWWindowShakeBegan, this);
}

void CWWindow::motionCancelled(const CWEvent&) {
    fnd::NotificationCenter::defaultCenter().post(kCWWindowShakeCancelled, this);
}

void CWWindow::motionEnded(const CWEvent&) {
    fnd::NotificationCenter::defaultCenter().post(kCWWindowShakeEnded, this);
}

void CWWindow::remoteControlReceivedWithEvent(const CWEvent& event) {
    fnd::Notification n;
    n.name = kCWWindowRemoteControlEvent;
    n.object = &event;
    n.payload = event;
    fnd::NotificationCenter::defaultCenter().post(n);
}

} // namespace cw
