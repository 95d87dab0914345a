#include "screens/event/KinlinkService.h"

#include "kinlink/src/KLSession.h"
#include "model/NewEventsCheck.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ViewController.h"
#include "widgets/ErrorAlert.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace morvaines {

namespace {

constexpr const char* kFriendsBirthdayPermission = "friends_birthday";

// A handler called once, and let go of then.
class PendingAnswer {
public:
    explicit PendingAnswer(std::function<void(bool)> handler) : handler_(std::move(handler)) {}
    void operator()(bool open) {
        std::function<void(bool)> handler;
        {
            std::lock_guard lock(mutex_);
            handler = std::exchange(handler_, nullptr);
        }
        if (handler)
            handler(open);
    }

private:
    std::mutex mutex_;
    std::function<void(bool)> handler_;
};

class ClientKinlinkCheckSession : public KinlinkCheckSession {
public:
    // A check still reading friends when the session goes tells nothing.
    ~ClientKinlinkCheckSession() override {
        if (request_)
            request_->cancel();
    }

    void openActiveSessionWithoutLoginUI(const std::vector<std::string>& permissions,
                                         std::function<void(bool open)> handler) override {
        if (!kinlinkConfigured()) {
            handler(false);
            return;
        }
        // The session keeps its open handler for its later changes of
        // state: the check hears the first one only, and lets go of its
        // handler then (the check counts as running while it is held).
        auto answer = [pending = std::make_shared<PendingAnswer>(std::move(handler))](bool open) {
            (*pending)(open);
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

    void startFriendsRequest(FriendsCompletion completion) override {
        // A newer check supersedes one whose friends are still coming.
        if (auto earlier = std::move(request_))
            earlier->cancel();
        std::shared_ptr<kinlink::KLSession> session = kinlink::KLSession::activeSessionIfOpen();
        if (!session) {
            completion(fnd::Error("Kinlink", 0, "No Kinlink session is open"));
            return;
        }
        try {
            request_ = KinlinkFriendsRequest::start(std::move(session), completion);
        } catch (const std::exception& e) {
            completion(fnd::Error("Kinlink", 1, e.what()));
        }
    }

private:
    std::shared_ptr<KinlinkFriendsRequest> request_;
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
