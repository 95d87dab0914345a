#include "screens/event/KinlinkService.h"

#include "kinlink/src/KLSession.h"
#include "model/NewEventsCheck.h"
#include "platform/ui/ViewController.h"
#include "screens/settings/KinlinkLogin.h"
#include "widgets/ErrorAlert.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace morvaines {

namespace {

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
        const bool opened = kinlink::KLSession::openActiveSessionWithReadPermissions(
            permissions, false,
            [answer](kinlink::KLSession&, kinlink::KLSessionState state, const std::optional<fnd::Error>&) {
                answer(state == kinlink::KLSessionStateOpen);
            });
        // Without a usable cached token nothing opens and the handler is not called.
        if (!opened)
            answer(false);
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
        request_ = KinlinkFriendsRequest::start(std::move(session), std::move(completion));
    }

private:
    std::shared_ptr<KinlinkFriendsRequest> request_;
};

} // namespace

std::shared_ptr<KinlinkCheckSession> makeKinlinkCheckSession() {
    return std::make_shared<ClientKinlinkCheckSession>();
}

void openKinlinkForFriendsSync(std::weak_ptr<ui::ViewController> weak, std::function<void()> ready) {
    openKinlinkSessionForBirthdays(
        [weak, ready] {
            if (weak.lock())
                ready();
        },
        [weak](const std::optional<fnd::Error>& error) {
            if (auto screen = weak.lock())
                displayAlertForError(screen, error, true);
        });
}

} // namespace morvaines
