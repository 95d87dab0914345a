#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class ViewController;
}

namespace analytics {

struct TallyoAgentState;

// The analytics client: the one class the application talks to when it
// records usage. Everything is a class function that runs inside an
// exception guard: nothing is ever thrown to the caller, and every entry
// point is safe from any thread.
//
// The application starts the agent once with its service key
// (startSession); the agent then follows the application's life-cycle by
// itself: it pauses and uploads when the application resigns active,
// continues the session (or, after more than the continue time, starts a new
// one) when it becomes active again, and ends and uploads the session at
// termination. Before startSession there is no session: logged events are
// lost, while option setters still apply to the sessions that follow.
class Tallyo {
public:
    // --- starting --------------------------------------------------------------------
    // Starts the agent with the service key (its spaces removed); a second
    // call is refused with a log line.
    static void startSession(const std::string& apiKey);
    // Where reports go: an https URL (http only to this machine). Set it
    // before startSession; without one nothing is uploaded and the sessions
    // stay saved (the newest 50).
    static void setServerURL(const std::string& url);
    static void setSecureTransportEnabled(bool enabled);
    // Must come before startSession; later calls are refused with a log line.
    static void setAppVersion(const std::string& version);
    // A property-list file (path or file: URL) whose response stands in for
    // the service: nothing is sent while it is set.
    static void setSavedResponseURL(const std::string& url);

    // --- events and errors -----------------------------------------------------------
    static void logEvent(const std::string& eventName);
    static void logEvent(const std::string& eventName, const fnd::Dictionary& parameters);
    static void logEvent(const std::string& eventName, bool timed);
    static void logEvent(const std::string& eventName, const fnd::Dictionary& parameters, bool timed);
    // Ends the running timed events of that name, replacing their parameters when given.
    static void endTimedEvent(const std::string& eventName,
                              const std::optional<fnd::Dictionary>& parameters = std::nullopt);
    static void logErrorWithException(const std::string& errorID, const std::string& message,
                                      const std::exception* exception);
    static void logErrorWithError(const std::string& errorID, const std::string& message,
                                  const fnd::Error* error);

    // --- page views ------------------------------------------------------------------
    // Counts every screen a navigation controller shows, or every tab a
    // tab bar controller's user selects, from now on; any other controller
    // is left alone (in morvaines_analytics_views, the client's view side).
    static void logAllPageViews(const std::shared_ptr<ui::ViewController>& controller);
    static void logPageView();

    // --- attributes and options --------------------------------------------------------
    static void setLatitude(double latitude, double longitude, float horizontalAccuracy,
                            float verticalAccuracy);
    static void setUserID(const std::string& userID);
    // "m" or "f".
    static void setGender(const std::string& gender);
    // Years, 1 to 150; other values leave the session without an age.
    static void setAge(int age);
    static void setEventLoggingEnabled(bool enabled);
    static void setSessionReportsOnCloseEnabled(bool enabled);
    static void setSessionReportsOnPauseEnabled(bool enabled);
    // A return within this many seconds continues the session (10).
    static void setSessionContinueSeconds(int seconds);
    static void setMaxSessionsSaved(int maximum);
    static void setShowErrorInLogEnabled(bool enabled);
    static void setDebugLogEnabled(bool enabled);

    // --- life-cycle (driven by the application's notifications) ----------------------
    static void createAndSendSession();
    static void pauseSession();
    static void resumeSession();
    static void endSession();
    // Ends the background task a pause upload holds (cancelling that upload).
    static void stopBackgroundTask();

    // --- what the agent tells --------------------------------------------------------
    static std::string getTallyoAgentVersion();
    static std::optional<std::string> appVersion();
    static std::optional<std::string> savedResponseURL();
    static bool udidEnabled() { return true; }
    static bool sendUsageInfo() { return true; }
    // Whether the latest upload has not come back yet (an application about
    // to exit waits for its end report).
    static bool isUploading();

private:
    friend class TallyoTestApi; // tests bring the agent back to a new process's state

    static TallyoAgentState& agentState();
};

} // namespace analytics
