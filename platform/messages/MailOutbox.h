#pragma once

// Where composed mail goes: the outbox, a folder of message files (one
// ".eml" file each, in the Internet Message Format), from which the
// desktop's mail program (when one is set) takes each new message.

#include "platform/foundation/Result.h"
#include "platform/messages/MailMessage.h"

#include <filesystem>
#include <memory>
#include <string>

namespace msg {

// The program a new message file is handed to.
class MailProgram {
public:
    virtual ~MailProgram() = default;
    // Whether there is a program to hand messages to now.
    virtual bool isAvailable() { return true; }
    // Hands the message file over; the error when it could not be.
    virtual fnd::Status openMessage(const std::filesystem::path& file) = 0;
};

// The desktop's mail program: the application the desktop assigns to mail
// messages (message/rfc822, asked with "xdg-mime query default"), which
// "xdg-open" starts with the file. Both are started with an argument vector,
// never through a shell.
class DesktopMailProgram : public MailProgram {
public:
    // Whether the desktop assigns an application to mail messages.
    bool isAvailable() override;
    // Fails when xdg-open can't be started.
    fnd::Status openMessage(const std::filesystem::path& file) override;
};

struct MailConfiguration {
    // The outbox folder (created 0700 when missing); empty: mail can't be sent.
    std::filesystem::path outbox;
    // Given each new message file when it is available; none (or none
    // available): the file stays in the outbox.
    std::shared_ptr<MailProgram> program;
};

// A message sent to the outbox: its file, and whether a mail program took it
// (if not, it waits in the outbox).
struct OutboxMessage {
    std::filesystem::path file;
    bool handedToProgram = false;
};

class MailOutbox {
public:
    // Process-wide. Until configured: <home>/Library/Outbox of the
    // application's home (none without a home), and no mail program.
    static void configure(MailConfiguration configuration);
    static MailConfiguration configuration();
    // Whether mail can be sent (an outbox is there to take it).
    static bool canSendMail();

    // Writes the message into the outbox (a new file, private to the user)
    // and hands it to the mail program when there is one. The file and
    // whether a program took it (the log says when none did); the error
    // when it could not be written, or when the mail program could not take
    // it (the file then stays in the outbox).
    static fnd::Result<OutboxMessage> send(const MailMessage& message);
};

} // namespace msg
