#include "screens/event/KinlinkService.h"

#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSession.h"
#include "model/NewEventsCheck.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ViewController.h"
#include "widgets/ErrorAlert.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>

namespace morvaines {

namespace {

constexpr const char* kFriendsBirthdayPermission = "friends_birthday";

class ClientKinlinkCheckSession : public KinlinkCheckSession {
public:
    void openActiveSessionWithoutLoginUI(const std::vector<std::string>& permissions,
                                         std::function<void(bool open)> handler) override {
        if (!kinlinkConfigured()) {
            handler(false);
            return;
        }
        // The session keeps its open handler for its later changes of
        // state: the check hears the first one only.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto answer = [answered, handler](bool open) {
            if (!answered->exchange(true))
                handler(open);
        };
        try {
            const bool opened = kinlink::KLSession::openActiveSessionWithReadPermissions(
                permissions, false,
                [answer](kinlink::KLSession&, kinlink::KLSessionState state,
                         const std::optional<fnd::Error>&) { answer(state == kinlink::KLSessionStateOpen); });
            // Without a usable cached token nothing opens and the handler is not called.
            if (!opened)
                answer(false);
        } catch (const std::exception& e) {
            fnd::log(fnd::LogLevel::Error, std::string("checkForNewKinlinkEvents: ") + e.what());
            answer(false);
        }
    }

    void startGraphRequest(const std::string& graphPath, const fnd::Dictionary& parameters,
                           const std::string& httpMethod,
                           std::function<void(const fnd::Result<fnd::Value>&)> completion) override {
        kinlink::KLRequestParameters request;
        for (const auto& [key, value] : parameters)
            request.set(key, value.asString());
        try {
            kinlink::KLRequestConnection::startWithGraphPath(
                graphPath, std::move(request), httpMethod,
                [completion](kinlink::KLRequestConnection&, const kinlink::KLGraphItem& result,
                             const std::optional<fnd::Error>& error) {
                    if (error)
                        completion(*error);
                    else
                        completion(result.jsonValue());
                });
        } catch (const std::exception& e) {
            completion(fnd::Error("Kinlink", 1, e.what()));
        }
    }
};

} // namespace

std::shared_ptr<KinlinkCheckSession> makeKinlinkCheckSession() {
    return std::make_shared<ClientKinlinkCheckSession>();
}

void openKinlinkForFriendsSync(std::weak_ptr<ui::ViewController> weak, std::function<void()> ready) {
    // What the library refuses to do it throws: the screen shows it as the
    // error it is and stays.
    auto showFailure = [weak](const std::exception& e) {
        if (auto self = weak.lock()) {
            displayAlertForError(self, fnd::Error("Kinlink", 1, e.what()), true);
        }
    };
    auto opened = [weak, ready, showFailure](kinlink::KLSession& session, kinlink::KLSessionState state,
                                             const std::optional<fnd::Error>& error) {
        std::shared_ptr<kinlink::KLSession> held =
            std::static_pointer_cast<kinlink::KLSession>(session.shared_from_this());
        fnd::DispatchQueue::main()->async([weak, ready, showFailure, held, state, error] {
            auto self = weak.lock();
            if (!self || state == kinlink::KLSessionStateClosed ||
                state == kinlink::KLSessionStateOpenTokenExtended) {
                return;
            }
            if (state != kinlink::KLSessionStateOpen) {
                displayAlertForError(self, error, true);
                return;
            }
            const auto permissions = held->permissions();
            if (std::find(permissions.begin(), permissions.end(), kFriendsBirthdayPermission) !=
                permissions.end()) {
                ready();
                return;
            }
            try {
                held->requestNewReadPermissions(
                    {kFriendsBirthdayPermission},
                    [weak, ready](kinlink::KLSession&, const std::optional<fnd::Error>& failure) {
                        if (failure) {
                            if (auto screen = weak.lock()) {
                                displayAlertForError(screen, failure, true);
                            }
                            return;
                        }
                        fnd::DispatchQueue::main()->async(ready);
                    });
            } catch (const std::exception& e) {
                showFailure(e);
            }
        });
    };
    try {
        kinlink::KLSession::openActiveSessionWithReadPermissions({}, true, std::move(opened));
    } catch (const std::exception& e) {
        showFailure(e);
    }
}

} // namespace morvaines
