#pragma once

#include "kinlink/src/KLSessionTypes.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace kinlink {

class KLSession;

// The login half of a session: starting a login over the routes a behavior
// allows, and turning the answers that come back (through an opened URL or
// the login dialog) into state changes and finished permission requests.
// A session without one has no login route at all: an opening fails at once
// (257, ErrorLoginNotCancelled) and answers are not handled.
class KLSessionAuthorizer {
public:
    virtual ~KLSessionAuthorizer() = default;

    // Starts a login. An external route (app switch, browser) calls
    // session.beginExternalLogin() and sends its state value with the request.
    virtual void authorize(KLSession& session, const std::vector<std::string>& permissions,
                           KLSessionLoginBehavior behavior, KLSessionDefaultAudience audience,
                           bool isReauthorize) = 0;
    // Handles a login or permission-request answer; true when it was handled.
    virtual bool handleAuthorizationCallbacks(KLSession& session,
                                              const std::optional<std::string>& accessToken,
                                              const fnd::Dictionary& params, KLTokenLoginType loginType) = 0;
};

} // namespace kinlink
