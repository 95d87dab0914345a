#pragma once

#include "analytics/TallyoEvent.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analytics {

// One error a session keeps: its number, when it was recorded, and the
// texts given ("" for a missing one).
struct TallyoErrorRecord {
    std::int64_t number = 0;
    fnd::Date date;
    std::string identifier;
    std::string message;
    std::string detail;

    bool operator==(const TallyoErrorRecord&) const = default;
};

// One usage session: started when the agent starts or the application comes
// back after a long pause, it collects events, errors, page views, location
// and user attributes, pauses and resumes with the application, and ends
// when the application terminates or a resume comes too late. At most one
// session is current; finished ones are kept on disk as encoded report
// records until an upload takes them (TallyoSessionStore, TallyoUploader).
//
// A session is safe to use from any thread: its state is behind a lock, and
// recording an event touches no file.
class TallyoSession : public std::enable_shared_from_this<TallyoSession> {
public:
    static constexpr const char* kClassName = "TallyoSession";
    static constexpr std::int32_t kSerializationVersion = 1;

    // A new session started now in the current locale and time zone
    // (initWithAPIKey:appVersion:). It is not archived until saveToDisk().
    TallyoSession(std::string apiKey, std::string appVersion);
    ~TallyoSession();
    TallyoSession(const TallyoSession&) = delete;
    TallyoSession& operator=(const TallyoSession&) = delete;

    // --- the current session ---------------------------------------------------------
    // Recovers a session an earlier process left on disk (as a saved,
    // crashed session), then makes a new session for `apiKey`, archives it
    // and makes it current.
    static std::shared_ptr<TallyoSession> createActiveTallyoSession(const std::string& apiKey);
    static std::shared_ptr<TallyoSession> currentSession();
    static void setCurrentSession(std::shared_ptr<TallyoSession> session);
    // "95".
    static std::string getAgentVersion();
    // The hardware model string ("x86_64").
    static std::string devicePlatform();
    // The most saved sessions kept (the option slot).
    static void setMaxSessions(int maximum);

    // --- life-cycle ------------------------------------------------------------------
    // Marks the pause (now) and archives the session.
    void pauseSession();
    // Adds the running pause to the total and archives the session; nothing
    // when not paused.
    void resumeSession();
    // Saves this session's record, deletes the current-session file and
    // leaves no current session.
    void saveSession();
    // Ends, uploads (when it reports on close) and saves the session.
    void endSession() { endSessionAndSend(true, true); }
    void endSessionAndSend(bool send, bool removeCurrentSession);
    // Archives the session to the current-session file.
    void saveToDisk();

    // --- events and errors -----------------------------------------------------------
    // Counts and logs an event within the limits of the option slots; a
    // refused or unlogged event marks the log incomplete.
    void recordEvent(std::string_view name, const fnd::Dictionary& parameters, bool timed = false);
    // Ends every running timed event of that name now, replacing its
    // parameters when `parameters` is given.
    void endTimedEvent(std::string_view name, const fnd::Dictionary* parameters);
    // Ends every running (or automatically ended) timed event at endTime.
    void endTimedEvents();
    // Records an error ("Type: what()" or "nil" as its detail), counted
    // always, kept within the limit; archives the session.
    void recordErrorWithException(const std::string& errorID, const std::string& message,
                                  const std::exception* exception);
    // The same with the error's description and failure reason.
    void recordErrorWithError(const std::string& errorID, const std::string& message,
                              const fnd::Error* error);
    void recordErrorWithExceptionString(const std::string& errorID, const std::string& message,
                                        const std::string& detail);

    // Counts a page view unless the last one (of any session) came 0.3 s or less ago.
    void maybeIncrementPageView();

    // --- attributes ------------------------------------------------------------------
    // Degrees and metres, each cut to three decimals; the accuracy is the
    // mean of the absolute horizontal and vertical ones. Archives the session.
    void setLatitude(double latitude, double longitude, float horizontalAccuracy, float verticalAccuracy);
    void setUserID(std::string userID);
    // "" when none was set.
    std::string userID() const;
    // "m" gives 1, "f" 0, anything else -1.
    void setGender(std::string_view gender);
    // An age from 1 to 150 stores 1 January of the birth year (local
    // midnight); any other leaves the stored date as it is.
    void setAge(int age);
    void setSessionReportsOnCloseEnabled(bool enabled);
    bool sessionReportsOnCloseEnabled() const;
    void setSessionReportsOnPauseEnabled(bool enabled);
    bool sessionReportsOnPauseEnabled() const;
    void setEventLoggingEnabled(bool enabled);
    bool eventLoggingEnabled() const;
    void setInternetAvailable(bool available);
    bool internetAvailable() const;
    void setCrashed(bool crashed);
    bool crashed() const;

    // Milliseconds from the start to `date`.
    std::int64_t timeIntervalSinceSessionStart(fnd::Date date) const;
    // Milliseconds from the start to endTime; -1 without one.
    std::int64_t sessionLength() const;

    const std::string& apiKey() const { return apiKey_; }
    const std::string& appVersion() const { return appVersion_; }
    fnd::Date startTime() const { return startTime_; }
    std::optional<fnd::Date> endTime() const;
    std::optional<fnd::Date> pauseTime() const;
    std::int64_t totalPauseIntervalMillis() const;
    double latitude() const;
    double longitude() const;
    float accuracy() const;
    int gender() const;
    std::optional<fnd::Date> age() const;
    std::int32_t pageViewCount() const;
    std::string locale() const;
    std::string timeZone() const;
    fnd::Dictionary eventCounts() const;
    std::vector<TallyoEvent> eventLog() const;
    bool eventLogComplete() const;
    std::vector<TallyoErrorRecord> errors() const;
    std::int32_t totalErrorCount() const;

    // --- encodings -------------------------------------------------------------------
    // The session record of the report.
    fnd::Data data() const;
    // The keyed archive of the current-session file, and a session read
    // back from one (refused when its version is newer than this agent's or
    // a field has the wrong type).
    fnd::Data archivedData() const;
    static fnd::Result<std::shared_ptr<TallyoSession>> fromArchivedData(const fnd::Data& bytes);

private:
    friend class TallyoTestApi; // tests forget the page-view throttle

    // The latest page view counted by any session: one within 0.3 s of it
    // is not counted again.
    static inline std::mutex pageViewMutex_;
    static inline std::optional<fnd::Date> lastPageView_;

    struct Restored {};
    TallyoSession(Restored, std::string apiKey, std::string appVersion, fnd::Date startTime);
    fnd::ArchivedObjectPtr archivedLocked() const;

    const std::string apiKey_;
    const std::string appVersion_;
    const fnd::Date startTime_;

    mutable std::mutex mutex_;
    std::optional<fnd::Date> endTime_;
    std::optional<fnd::Date> pauseTime_;
    std::int64_t totalPauseIntervalMillis_ = 0;
    double latitude_ = 0;
    double longitude_ = 0;
    float accuracy_ = 0;
    bool crashed_ = false;
    std::optional<std::string> userID_;
    fnd::Dictionary eventCounts_;
    std::vector<TallyoEvent> eventLog_;
    bool eventLogComplete_ = true;
    std::vector<TallyoErrorRecord> errors_;
    std::int32_t totalErrorCount_ = 0;
    bool eventLoggingEnabled_ = true;
    bool sessionReportsOnCloseEnabled_ = true;
    bool sessionReportsOnPauseEnabled_ = false;
    std::int32_t pageViewCount_ = 0;
    std::string locale_;
    std::string timeZone_;
    bool internetAvailable_ = true;
    int gender_ = -1;
    std::optional<fnd::Date> age_;

    // Serialises archiving, so an older snapshot never overwrites a newer one.
    std::mutex archiveMutex_;
};

} // namespace analytics
