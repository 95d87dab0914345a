/*
 * Keeps the process-wide mail configuration behind a mutex and carries messages into the outbox.
 * send takes a copy of the configuration, refuses before writing anything when no outbox is set or
 * the message would exceed kMaximumMessageSize, streams the message into a new file named by time
 * and a random UUID, and only then hands the file to the configured program if that reports itself
 * available. DesktopMailProgram asks xdg-mime for the application assigned to message/rfc822 and
 * opens the file with xdg-open.
 */
#include "platform/messages/MailOutbox.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/foundation/StringFormat.h"

#include <cstdio>
#include <mutex>

namespace msg {

namespace {

constexpr const char* kMessageTooLargeText =
    "The message is too large to send: mail carries at most %@ MB of attachments.";

// configured tells "configured with an empty outbox" apart from "never configured", so configuring
// an empty outbox turns mail off instead of falling back to the default.
struct OutboxState {
    std::mutex mutex;
    bool configured = false;
    MailConfiguration configuration;
};

OutboxState& outboxState() {
    static OutboxState state;
    return state;
}

// "2026-03-15_13-00-05-<8 hex digits>.eml": in the order written, never twice.
std::string messageFileName(fnd::Date date, const std::string& uuid) {
    // Zero-padded fields make names sort in the order written; the first 8 characters of the UUID
    // tell apart messages written in the same second.
    const auto c = fnd::Calendar::currentGregorian().components(
        fnd::CalendarUnit::Year | fnd::CalendarUnit::Month | fnd::CalendarUnit::Day |
            fnd::CalendarUnit::Hour | fnd::CalendarUnit::Minute | fnd::CalendarUnit::Second,
        date);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d_%02d-%02d-%02d-", c.year.value_or(0),
                  c.month.value_or(0), c.day.value_or(0), c.hour.value_or(0), c.minute.value_or(0),
                  c.second.value_or(0));
    return buffer + uuid.substr(0, 8) + ".eml";
}

} // namespace

bool DesktopMailProgram::isAvailable() {
    // The 5 is a limit passed to runProgram; no answer, a non-zero exit, or output naming no
    // ".desktop" entry all count as no program.
    auto answer = fnd::runProgram({"xdg-mime", "query", "default", "message/rfc822"}, 5);
    return answer && answer->exitStatus == 0 && answer->standardOutput.find(".desktop") != std::string::npos;
}

fnd::Status DesktopMailProgram::openMessage(const std::filesystem::path& file) {
    // An absolute path: never read as an option or a URL.
    return fnd::startProgram({"xdg-open", std::filesystem::absolute(file).string()});
}

void MailOutbox::configure(MailConfiguration configuration) {
    OutboxState& state = outboxState();
    std::lock_guard lock(state.mutex);
    state.configured = true;
    state.configuration = std::move(configuration);
}

// Returns a copy made under the lock, so a caller keeps one consistent configuration even while
// configure runs on another thread.
MailConfiguration MailOutbox::configuration() {
    OutboxState& state = outboxState();
    std::lock_guard lock(state.mutex);
    if (state.configured)
        return state.configuration;
    // Unconfigured: the outbox only when the application has a home, and no program.
    MailConfiguration standard;
    if (fnd::AppHome::isSet())
        standard.outbox = fnd::AppHome::library() / "Outbox";
    return standard;
}

bool MailOutbox::canSendMail() {
    return !configuration().outbox.empty();
}

fnd::Result<OutboxMessage> MailOutbox::send(const MailMessage& message) {
    const MailConfiguration configuration = MailOutbox::configuration();
    if (configuration.outbox.empty())
        return fnd::Error(kMailErrorDomain, MailErrorNotSetUp,
                          fnd::localizedString("Mail is not set up.", "Mail is not set up.", "System"));
    const fnd::Date date = fnd::now();
    const std::string uuid = fnd::randomUUIDString();
    MailEnvelope envelope;
    envelope.from = defaultSenderAddress();
    envelope.date = date;
    // The same UUID names the file, tying the Message-ID to it.
    envelope.messageID = uuid + "@morvaines.localhost";
    // More than mail carries is never written.
    if (mailMessageSize(message, envelope) > kMaximumMessageSize)
        return fnd::Error(
            kMailErrorDomain, MailErrorTooLarge,
            fnd::formatString(fnd::localizedString(kMessageTooLargeText, kMessageTooLargeText, "System"),
                              {fnd::Value(megabytesRoundedUp(kMaximumAttachmentsSize))}));
    FND_TRY(fnd::FileManager::createDirectory(configuration.outbox));
    OutboxMessage sent{configuration.outbox / messageFileName(date, uuid), false};
    // Written as it is made, never held whole.
    FND_TRY(fnd::FileManager::atomicWriteStream(sent.file, [&](const fnd::FileManager::ByteSink& sink) {
        writeMailMessage(message, envelope, [&](std::string_view piece) {
            return sink(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
        });
        return fnd::Status();
    }));
    // No program, or none available, still succeeds: handedToProgram stays false and the file
    // waits in the outbox.
    if (!configuration.program || !configuration.program->isAvailable()) {
        fnd::log(fnd::LogLevel::Warning,
                 "No mail program is set up: the message stays in the outbox as " + sent.file.string());
        return sent;
    }
    // The file has already been written, so a program that fails to take it leaves the file in the
    // outbox while the error goes back.
    if (fnd::Status handed = configuration.program->openMessage(sent.file); !handed) {
        fnd::log(fnd::LogLevel::Warning, "The mail program did not take " + sent.file.string() + ": " +
                                             handed.error().localizedDescription());
        return handed.error();
    }
    sent.handedToProgram = true;
    return sent;
}

} // namespace msg
