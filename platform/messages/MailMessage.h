#pragma once

// A mail message as the composer hands it on: recipients, subject, a plain
// or HTML body and attachments, and its text in the Internet Message Format
// (RFC 5322, with MIME parts), which every mail program reads.

#include "platform/foundation/Date.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace msg {

// The errors of mail: not set up (no outbox), or a message or an attachment
// larger than mail carries.
inline constexpr const char* kMailErrorDomain = "MailErrorDomain";
enum MailErrorCode : int {
    MailErrorNotSetUp = 2,
    MailErrorTooLarge = 3,
};

// The most the attachments of one message may hold together: what mail
// services commonly carry (25 MB).
inline constexpr std::uint64_t kMaximumAttachmentsSize = 25ull * 1024 * 1024;

// The size of `bytes` bytes as a part of the message text: base64 in lines
// of 76 characters, each ended by CRLF.
constexpr std::uint64_t encodedPartSize(std::uint64_t bytes) {
    const std::uint64_t characters = (bytes + 2) / 3 * 4;
    return characters + (characters + 75) / 76 * 2;
}

// The most a message may take as written: attachments of the most mail
// carries, and a megabyte for the header and the text.
inline constexpr std::uint64_t kMaximumMessageSize = encodedPartSize(kMaximumAttachmentsSize) + 1024 * 1024;

// A size as the texts of mail say it: whole megabytes, rounded up.
std::uint64_t megabytesRoundedUp(std::uint64_t bytes);

struct MailAttachment {
    std::vector<std::uint8_t> data;
    // A MIME type ("type/subtype"); anything else (such as a platform type
    // identifier) is written as application/octet-stream, with the given
    // identifier kept in the part's "x-type-identifier" parameter.
    std::string mimeType;
    std::string fileName;
};

struct MailMessage {
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::vector<std::string> bccRecipients;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<MailAttachment> attachments;
};

// What goes into the header besides the message's own fields.
struct MailEnvelope {
    std::string from;      // an address, "name <address>" or an address alone
    fnd::Date date;        // written in the current time zone
    std::string messageID; // without the angle brackets
    std::string boundary;  // of the multipart body (made from messageID when empty)
};

// The message as RFC 5322 text with CRLF line ends: From, To, Cc, Bcc,
// Subject (RFC 2047 encoded words when it is not plain ASCII), Date,
// Message-ID, "X-Unsent: 1" (mail programs open it as a draft to send),
// MIME-Version and a multipart/mixed body of the text (UTF-8, base64) and
// one part per attachment (base64, with its file name, RFC 2231 encoded
// when it is not plain ASCII). Line breaks in header values (a subject or a
// recipient from outside) are taken as spaces: they never start a header of
// their own.
std::string formatMailMessage(const MailMessage& message, const MailEnvelope& envelope);
// The same text handed to `sink` piece by piece (each part's base64 some
// lines at a time), never held whole; false as soon as the sink refuses a
// piece.
using MailTextSink = std::function<bool(std::string_view piece)>;
bool writeMailMessage(const MailMessage& message, const MailEnvelope& envelope, const MailTextSink& sink);
// The size of that text, without making it.
std::uint64_t mailMessageSize(const MailMessage& message, const MailEnvelope& envelope);

// The addresses as a header line lists them: joined by ", ", line breaks
// taken as spaces, blank ones left out.
std::string addressList(const std::vector<std::string>& addresses);

// The sender as the desktop's mail tools find it: $EMAIL when it is set,
// else <login>@<host name>.
std::string defaultSenderAddress();

} // namespace msg
