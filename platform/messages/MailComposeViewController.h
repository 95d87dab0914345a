#pragma once

// The mail composer: a screen (in its own navigation bar) with the message's
// recipients, subject, attachments and body, which the user may change, and
// Cancel and Send. Send writes the message into the outbox and hands it to
// the desktop's mail program (see MailOutbox); a failure, or a message kept
// in the outbox for want of a mail program, is said in an alert, after which
// the composer reports it (Failed, Saved). The delegate hears once how it
// ended and dismisses the composer. While it shows, the status bar has the
// default style; the style before it comes back when it goes.

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/messages/MailMessage.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace ui {
class TextField;
class TextView;
} // namespace ui

namespace msg {

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller,
                                                MailComposeResult result,
                                                const std::optional<fnd::Error>& error) = 0;
};

class MailComposeViewController : public ui::NavigationController {
public:
    // Whether mail can be sent (MailOutbox::canSendMail).
    static bool canSendMail();

    MailComposeViewController();
    ~MailComposeViewController() override;

    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const {
        return delegate_.lock();
    }

    void setToRecipients(std::vector<std::string> recipients);
    void setCcRecipients(std::vector<std::string> recipients);
    void setBccRecipients(std::vector<std::string> recipients);
    void setSubject(std::string subject);
    void setMessageBody(std::string body, bool isHTML);
    void addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType, std::string fileName);
    // Attaches the bytes of the regular file `file` (never through a link),
    // read only when the attachments with them stay within
    // kMaximumAttachmentsSize. Otherwise nothing is attached, and the error
    // says why: MailErrorTooLarge (in words, with the file's size and the
    // most mail carries), or the file's own.
    fnd::Status addAttachmentFile(const std::filesystem::path& file, std::string mimeType,
                                  std::string fileName);

    // The message as it stands, with what the user typed.
    MailMessage message() const;
    // The message file the last Send wrote (none before, or when it failed).
    const std::optional<std::filesystem::path>& sentFile() const { return sentFile_; }

    // The buttons of its bar.
    void cancel();
    void send();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::string className() const override { return "MailComposeViewController"; }

private:
    class Form;
    class FailureAlert;
    void finish(MailComposeResult result, const std::optional<fnd::Error>& error);

    std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
    MailMessage message_;
    std::shared_ptr<Form> form_;
    std::shared_ptr<FailureAlert> failure_;
    std::optional<std::filesystem::path> sentFile_;
    bool finished_ = false;
    // The status bar's style before the composer showed.
    std::optional<ui::StatusBarStyle> statusBarStyleBefore_;
};

} // namespace msg
