#include "screens/settings/KinlinkLogin.h"

#include "kinlink/src/KLSession.h"
#include "model/KinlinkFriends.h"
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <exception>

namespace morvaines {

namespace {

fnd::Error kinlinkRefusal(const std::exception& e) {
    return fnd::Error("Kinlink", 1, e.what());
}

bool holdsBirthdayPermission(const kinlink::KLSession& session) {
    const std::vector<std::string> permissions = session.permissions();
    return std::find(permissions.begin(), permissions.end(), kKinlinkBirthdayPermission) != permissions.end();
}

} // namespace

void requestKinlinkBirthdayPermission(KinlinkLoginGranted granted, KinlinkLoginFailed failed) {
    try {
        std::shared_ptr<kinlink::KLSession> session = kinlink::KLSession::activeSession();
        session->requestNewReadPermissions(
            {kKinlinkBirthdayPermission},
            [granted, failed](kinlink::KLSession&, const std::optional<fnd::Error>& error) {
                fnd::DispatchQueue::main()->async([granted, failed, error] {
                    if (error)
                        failed(error);
                    else
                        granted();
                });
            });
    } catch (const std::exception& e) {
        fnd::DispatchQueue::main()->async([failed, error = kinlinkRefusal(e)] { failed(error); });
    }
}

void openKinlinkSessionForBirthdays(KinlinkLoginGranted granted, KinlinkLoginFailed failed) {
    auto opened = [granted, failed](kinlink::KLSession& session, kinlink::KLSessionState state,
                                    const std::optional<fnd::Error>& error) {
        const bool withPermission = state == kinlink::KLSessionStateOpen && holdsBirthdayPermission(session);
        fnd::DispatchQueue::main()->async([granted, failed, state, error, withPermission] {
            if (state == kinlink::KLSessionStateClosed || state == kinlink::KLSessionStateOpenTokenExtended)
                return;
            if (state != kinlink::KLSessionStateOpen)
                failed(error);
            else if (withPermission)
                granted();
            else
                requestKinlinkBirthdayPermission(granted, failed);
        });
    };
    try {
        kinlink::KLSession::openActiveSessionWithReadPermissions({}, true, std::move(opened));
    } catch (const std::exception& e) {
        fnd::DispatchQueue::main()->async([failed, error = kinlinkRefusal(e)] { failed(error); });
    }
}

} // namespace morvaines
