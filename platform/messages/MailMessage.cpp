/*
 * Turns a MailMessage and its envelope into RFC 5322 text with a multipart/mixed MIME body, and
 * measures that text without building it. mailPieces lays the message out as pieces of header
 * text, each paired with the bytes of a part. writeMailMessage hands a sink each piece's text and
 * then its bytes as base64 lines. mailMessageSize adds each text to encodedPartSize of its bytes,
 * and formatMailMessage collects the sink's output into one string reserved to that size. Every
 * header value passes through oneLine first; non-ASCII header text becomes RFC 2047 encoded words
 * and non-ASCII parameters the RFC 2231 form.
 */
#include "platform/messages/MailMessage.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace msg {

namespace {

// Must match the 76 that encodedPartSize in the header assumes, or mailMessageSize would differ
// from what writeMailMessage sends.
constexpr std::size_t kBase64LineLength = 76;
// UTF-8 bytes per encoded word: base64 of 39 bytes is 52 characters, which
// with "=?UTF-8?B?", "?=" and a header's name stays within a 78-character line.
constexpr std::size_t kEncodedWordBytes = 39;

// A header value on one line: line breaks and other control characters become spaces.
std::string oneLine(std::string_view value) {
    // Each byte maps to exactly one byte, so the length is kept; bytes of 0x80 and above (UTF-8
    // sequences) pass through unchanged.
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        // Example: "Hi\r\nBcc: x" becomes "Hi  Bcc: x", which stays part of the one header it was
        // given to.
        out += (u < 0x20 || u == 0x7f) ? ' ' : c;
    }
    return out;
}

// Any byte of 0x80 or above makes the text non-ASCII; an empty text counts as plain.
bool isPlainASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// "=?UTF-8?B?...?=" words, each of whole characters, joined by a folding
// line break.
std::string encodedWords(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    // Each round takes at most 39 bytes: 40 ASCII bytes give one word of 39 bytes and one of 1.
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + kEncodedWordBytes);
        // Never split a character: move back to the start of the one cut.
        while (end < text.size() && end > at && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        // Every word after the first goes on a continuation line (CRLF then a space), which
        // readers unfold into one header.
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" +
               fnd::encodeBase64(reinterpret_cast<const std::uint8_t*>(text.data() + at), end - at) + "?=";
        at = end;
    }
    return out;
}

// A single byte of 0x80 or above makes the whole value encoded words; otherwise it goes as oneLine
// left it.
std::string headerText(std::string_view value) {
    const std::string line = oneLine(value);
    return isPlainASCII(line) ? line : encodedWords(line);
}

// Base64 lines of this many bytes each (76 characters).
constexpr std::size_t kBase64LineBytes = kBase64LineLength / 4 * 3;
// Lines encoded at a time when a part is written.
constexpr std::size_t kBase64LinesAtATime = 1024;

// The part's bytes in base64 lines with CRLF, handed to `sink` a batch of
// lines at a time.
bool writeBase64Lines(const std::uint8_t* bytes, std::size_t size, const MailTextSink& sink) {
    // A batch is 57 × 1024 = 58368 bytes, a multiple of 3, so base64 padding can only end the last
    // batch and every line but the last is a full 76 characters. Example: 100 bytes give 136
    // characters, written as lines of 76 and 60, each with CRLF. With zero bytes the loop never
    // runs and the sink is not called.
    std::string batch;
    for (std::size_t at = 0; at < size;) {
        const std::size_t end = std::min(size, at + kBase64LineBytes * kBase64LinesAtATime);
        const std::string encoded = fnd::encodeBase64(bytes + at, end - at);
        batch.clear();
        for (std::size_t line = 0; line < encoded.size(); line += kBase64LineLength)
            batch.append(encoded, line, kBase64LineLength).append("\r\n");
        // A refusing sink stops the write at once; the false goes up to writeMailMessage.
        if (!sink(batch))
            return false;
        at = end;
    }
    return true;
}

// "type/subtype" of RFC 2045 tokens.
bool isMIMEType(std::string_view type) {
    // The first slash splits type and subtype, both of which must be non-empty; a second slash, a
    // space or a ';' fails the token check. Example: "text/plain" passes, "text/" and "a/b/c"
    // fail.
    const std::size_t slash = type.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size())
        return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        const char c = type[i];
        if (i == slash)
            continue;
        const bool token = std::isalnum(static_cast<unsigned char>(c)) ||
                           std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
        if (!token)
            return false;
    }
    return true;
}

// A parameter: name="value" for plain ASCII without quotes or backslashes,
// else name*=UTF-8''percent-encoded (RFC 2231).
std::string parameter(const std::string& name, std::string_view value) {
    const std::string line = oneLine(value);
    // A quote or backslash sends even a plain ASCII value to the encoded form, so the quoted form
    // never needs escapes.
    if (isPlainASCII(line) && line.find_first_of("\"\\") == std::string::npos)
        return name + "=\"" + line + "\"";
    std::string encoded;
    for (unsigned char c : line) {
        // Every byte outside letters, digits and "-._~" becomes %XX: "a b" gives
        // name*=UTF-8''a%20b.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return name + "*=UTF-8''" + encoded;
}

// "Sun, 15 Mar 2026 13:00:00 +0100".
std::string rfc5322Date(fnd::Date date) {
    // The calendar's weekday 1 maps to index 0 ("Sun") through (weekday + 6) % 7, and month 3 to
    // index 2 ("Mar") through (month + 11) % 12; a missing component falls back to these defaults.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const fnd::TimeZone zone = fnd::TimeZone::current();
    const fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, zone);
    const auto c =
        calendar.components(fnd::CalendarUnit::Year | fnd::CalendarUnit::Month | fnd::CalendarUnit::Day |
                                fnd::CalendarUnit::Hour | fnd::CalendarUnit::Minute |
                                fnd::CalendarUnit::Second | fnd::CalendarUnit::Weekday,
                            date);
    // The offset in minutes: +3600 seconds gives 60, written "+0100"; -16200 gives -270, written
    // "-0430" since the sign is taken first and abs splits the rest.
    const int offset = zone.secondsFromGMT(date) / 60;
    const int weekday = c.weekday.value_or(1);
    const int month = c.month.value_or(1);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", days[(weekday + 6) % 7],
                  c.day.value_or(1), months[(month + 11) % 12], c.year.value_or(1970), c.hour.value_or(0),
                  c.minute.value_or(0), c.second.value_or(0), offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    return buffer;
}

} // namespace

// An address that is empty or only spaces after oneLine is skipped, so the list never has an empty
// entry between separators; nothing is encoded here.
std::string addressList(const std::vector<std::string>& addresses) {
    std::string out;
    for (const std::string& address : addresses) {
        const std::string line = oneLine(address);
        if (line.find_first_not_of(' ') == std::string::npos)
            continue;
        if (!out.empty())
            out += ", ";
        out += line;
    }
    return out;
}

namespace {

// An address list for the header: each address's name (before "<") in
// encoded words when it is not plain ASCII; the addresses on lines of their own.
std::string headerAddresses(const std::vector<std::string>& addresses) {
    // Only the display name before the last '<' is encoded; the part from '<' on is kept as typed.
    // A line with no '<', or with '<' first, stays unchanged.
    std::string out;
    for (const std::string& address : addresses) {
        std::string line = oneLine(address);
        if (line.find_first_not_of(' ') == std::string::npos)
            continue;
        const std::size_t open = line.rfind('<');
        if (!isPlainASCII(line) && open != std::string::npos && open > 0) {
            std::string name = line.substr(0, open);
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            // The non-ASCII byte may lie in the address rather than the trimmed name; then the
            // line is left as it was.
            if (!isPlainASCII(name))
                line = encodedWords(name) + " " + line.substr(open);
        }
        // Each further address goes on a folded line of its own.
        if (!out.empty())
            out += ",\r\n ";
        out += line;
    }
    return out;
}

} // namespace

namespace {

// The message text in order: pieces of text, each followed by the bytes of
// a part (none for the last) to be written as base64 lines.
struct MailPiece {
    // The text is written first, then the bytes as base64; the bytes point into the MailMessage,
    // which must outlive the pieces.
    std::string text;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// The first piece holds the whole header and the body part's header, paired with the body's bytes;
// each attachment adds one piece; the last piece is the closing boundary with no bytes, so n
// attachments give n + 2 pieces.
std::vector<MailPiece> mailPieces(const MailMessage& message, const MailEnvelope& envelope) {
    const std::string boundary =
        envelope.boundary.empty() ? "=_" + oneLine(envelope.messageID) : oneLine(envelope.boundary);
    std::string out;
    out += "From: " + headerText(envelope.from) + "\r\n";
    if (const std::string to = headerAddresses(message.toRecipients); !to.empty())
        out += "To: " + to + "\r\n";
    if (const std::string cc = headerAddresses(message.ccRecipients); !cc.empty())
        out += "Cc: " + cc + "\r\n";
    if (const std::string bcc = headerAddresses(message.bccRecipients); !bcc.empty())
        out += "Bcc: " + bcc + "\r\n";
    out += "Subject: " + headerText(message.subject) + "\r\n";
    out += "Date: " + rfc5322Date(envelope.date) + "\r\n";
    out += "Message-ID: <" + oneLine(envelope.messageID) + ">\r\n";
    out += "X-Unsent: 1\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    out += "--" + boundary + "\r\n";
    out += std::string("Content-Type: ") + (message.bodyIsHTML ? "text/html" : "text/plain") +
           "; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    std::vector<MailPiece> pieces;
    // out is moved into the piece here and assigned afresh for each attachment below.
    pieces.push_back(
        {std::move(out), reinterpret_cast<const std::uint8_t*>(message.body.data()), message.body.size()});
    for (const MailAttachment& attachment : message.attachments) {
        out = "--" + boundary + "\r\n";
        const std::string name = parameter("name", attachment.fileName);
        if (isMIMEType(attachment.mimeType))
            out += "Content-Type: " + attachment.mimeType + ";\r\n " + name + "\r\n";
        else
            out += "Content-Type: application/octet-stream;\r\n " + name + ";\r\n " +
                   parameter("x-type-identifier", attachment.mimeType) + "\r\n";
        out += "Content-Disposition: attachment;\r\n " + parameter("filename", attachment.fileName) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        pieces.push_back({std::move(out), attachment.data.data(), attachment.data.size()});
    }
    pieces.push_back({"--" + boundary + "--\r\n"});
    return pieces;
}

} // namespace

// mailPieces is built anew on each call; a piece without bytes sends only its text.
bool writeMailMessage(const MailMessage& message, const MailEnvelope& envelope, const MailTextSink& sink) {
    for (const MailPiece& piece : mailPieces(message, envelope))
        if (!sink(piece.text) || !writeBase64Lines(piece.bytes, piece.size, sink))
            return false;
    return true;
}

std::uint64_t mailMessageSize(const MailMessage& message, const MailEnvelope& envelope) {
    std::uint64_t size = 0;
    // Counts what writeMailMessage sends: encodedPartSize(100) = 136 + 2 × 2 = 140, the 136
    // characters and two CRLFs written above; encodedPartSize(0) is 0, so the closing piece counts
    // its text alone.
    for (const MailPiece& piece : mailPieces(message, envelope))
        size += piece.text.size() + encodedPartSize(piece.size);
    return size;
}

std::string formatMailMessage(const MailMessage& message, const MailEnvelope& envelope) {
    std::string out;
    // The size is known beforehand, so the string is allocated once; the sink always accepts, so
    // the write never stops early.
    out.reserve(static_cast<std::size_t>(mailMessageSize(message, envelope)));
    writeMailMessage(message, envelope, [&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

// Example: 0 bytes give 0, 1 byte gives 1, 1048577 bytes give 2, and 25 × 1048576 give 25.
std::uint64_t megabytesRoundedUp(std::uint64_t bytes) {
    constexpr std::uint64_t kMegabyte = 1024 * 1024;
    return bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0);
}

std::string defaultSenderAddress() {
    // A non-empty $EMAIL wins as it is, after oneLine.
    if (const char* email = std::getenv("EMAIL"); email && *email)
        return oneLine(email);
    std::string login = "user";
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // The login comes from the password database entry of the real user ID; without one it stays
    // "user".
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        login = found->pw_name;
    char host[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminator even if the name is cut; a
    // failure or an empty name gives "localhost".
    if (::gethostname(host, sizeof host - 1) != 0 || !*host)
        std::snprintf(host, sizeof host, "localhost");
    return login + "@" + host;
}

} // namespace msg
