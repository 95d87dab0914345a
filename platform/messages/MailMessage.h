#pragma once

// A mail message as the composer hands it on: recipients, subject, a plain
// or HTML body and attachments, and its text in the Internet Message Format
// (RFC 5322, with MIME parts), which every mail program reads.

#include "platform/foundation/Date.h"

#include <cstdint>
#include <string>
#include <vector>

namespace msg {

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

// The addresses as a header line lists them: joined by ", ", line breaks
// taken as spaces, blank ones left out.
std::string addressList(const std::vector<std::string>& addresses);

// The sender as the desktop's mail tools find it: $EMAIL when it is set,
// else <login>@<host name>.
std::string defaultSenderAddress();

} // namespace msg
