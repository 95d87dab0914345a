/*
 * Collects a mail message through setters into message_, then shows it as a navigation stack
 * holding one Form screen, whose fields are built from message_ when the view loads. message()
 * lays what the user typed over the stored message. send() hands that message to MailOutbox. A
 * full hand-over finishes at once; otherwise a FailureAlert explains what happened and finishes
 * when it is dismissed. finish() reports to the delegate at most once, guarded by finished_. The
 * status bar style in use when the screen first appears is saved and then restored when it
 * disappears.
 */
#include "platform/messages/MailComposeViewController.h"

#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StringFormat.h"
#include "platform/messages/MailOutbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace msg {

namespace {

// The system's own words, looked up by their English text.
std::string systemText(const std::string& english) {
    return fnd::localizedString(english, english, "System");
}

constexpr double kFieldHeight = 44;
constexpr double kMargin = 8;
const gfx::Color kLabelColor = gfx::Color::white(0.55);
const gfx::Color kRuleColor = gfx::Color::white(0.8);

// Splits at every comma or semicolon and trims spaces (only spaces) from both ends of each part;
// parts that are empty or all spaces are dropped. For example, "a@x, b@y;; " gives "a@x" and
// "b@y", and the last two parts vanish.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::string part;
    auto flush = [&] {
        const std::size_t first = part.find_first_not_of(' ');
        if (first != std::string::npos)
            out.push_back(part.substr(first, part.find_last_not_of(' ') - first + 1));
        part.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';')
            flush();
        else
            part += c;
    }
    // Catches the part after the last separator; without it the final address would be lost.
    flush();
    return out;
}

// "name.morvainesbackup (1.2 MB)", the size in the user's locale.
std::string attachmentLine(const MailAttachment& attachment) {
    return attachment.fileName + " (" + fnd::localizedByteCount(static_cast<double>(attachment.data.size())) +
           ")";
}

} // namespace

// The composing screen: a field a line for the recipients and the subject,
// a line per attachment, the body below.
class MailComposeViewController::Form : public ui::ViewController {
public:
    std::shared_ptr<ui::TextField> to, subject;
    std::shared_ptr<ui::TextView> body;

    // Lays the rows out top-down with a running y. Each field or attachment row adds kFieldHeight
    // and draws a rule at its bottom edge. It only adds subviews, so calling it a second time
    // would stack a second copy of the form.
    void build(const MailMessage& message) {
        auto root = view();
        root->setBackgroundColor(gfx::Color::white());
        const double width = root->bounds().width();
        double y = 0;
        auto rule = [&] {
            // Drawn at y - 1, after y has moved past the row, so the rule is the last point of the
            // row just finished.
            auto line = std::make_shared<ui::View>(gfx::Rect(0, y - 1, width, 1));
            line->setBackgroundColor(kRuleColor);
            line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
            root->addSubview(line);
        };
        auto field = [&](const std::string& title, const std::string& value) {
            auto label = std::make_shared<ui::Label>(gfx::Rect(kMargin, y, 70, kFieldHeight));
            label->setText(title);
            label->setTextColor(kLabelColor);
            label->setFont(gfx::Font::system(15));
            label->sizeToFit();
            // Keeps the width measured by sizeToFit but restores the full row height.
            label->setFrame(gfx::Rect(kMargin, y, label->frame().width(), kFieldHeight));
            root->addSubview(label);
            // The field starts 6 points after the label, so its left edge follows the width of the
            // localized title.
            const double x = label->frame().maxX() + 6;
            // y + 11 with a height of 22 leaves 11 points above and below in the 44-point row.
            auto text = std::make_shared<ui::TextField>(gfx::Rect(x, y + 11, width - x - kMargin, 22));
            text->setText(value);
            text->setFont(gfx::Font::system(15));
            text->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
            root->addSubview(text);
            y += kFieldHeight;
            rule();
            return text;
        };
        to = field(systemText("To:"), addressList(message.toRecipients));
        subject = field(systemText("Subject:"), message.subject);
        for (const MailAttachment& attachment : message.attachments) {
            // Attachments are shown as plain labels spanning the row; they cannot be edited or
            // removed here.
            auto line = std::make_shared<ui::Label>(gfx::Rect(kMargin, y, width - 2 * kMargin, kFieldHeight));
            line->setText(attachmentLine(attachment));
            line->setFont(gfx::Font::system(15));
            line->setTextColor(gfx::Color::fromRGBA255(56, 84, 135));
            line->setAccessibilityLabel(attachment.fileName);
            line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
            root->addSubview(line);
            y += kFieldHeight;
            rule();
        }
        // The body is 4 points wider than the margins on each side and fills the height left, with
        // 8 points spare but never under 60. For example, with a view 400 tall and no attachments,
        // y is 88 and the height is 400 - 88 - 8 = 304.
        body = std::make_shared<ui::TextView>(gfx::Rect(kMargin - 4, y + 4, width - 2 * kMargin + 8,
                                                        std::max(60.0, root->bounds().height() - y - 8)));
        body->setText(message.body);
        body->setFont(gfx::Font::system(15));
        body->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        root->addSubview(body);
    }
    std::string className() const override { return "MailComposeFormViewController"; }
};

// The alert that says why a message was not sent (it could not be, or it
// waits in the outbox); its OK reports how it ended.
class MailComposeViewController::FailureAlert : public ui::AlertViewDelegate {
public:
    // Weak, so the alert's delegate does not keep the composer alive; if the composer is gone,
    // dismissing the alert reports nothing.
    std::weak_ptr<MailComposeViewController> composer;
    MailComposeResult result = MailComposeResult::Failed;
    std::optional<fnd::Error> error;
    void didDismissWithButtonIndex(ui::AlertView&, int) override {
        if (auto self = composer.lock())
            self->finish(result, error);
    }
};

bool MailComposeViewController::canSendMail() {
    return MailOutbox::canSendMail();
}

MailComposeViewController::MailComposeViewController() : form_(std::make_shared<Form>()) {}

MailComposeViewController::~MailComposeViewController() = default;

void MailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
    message_.toRecipients = std::move(recipients);
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> recipients) {
    message_.ccRecipients = std::move(recipients);
}

void MailComposeViewController::setBccRecipients(std::vector<std::string> recipients) {
    message_.bccRecipients = std::move(recipients);
}

void MailComposeViewController::setSubject(std::string subject) {
    message_.subject = std::move(subject);
    form_->setTitle(message_.subject.empty() ? systemText("New Message") : message_.subject);
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    message_.body = std::move(body);
    message_.bodyIsHTML = isHTML;
}

void MailComposeViewController::addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType,
                                                  std::string fileName) {
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

fnd::Status MailComposeViewController::addAttachmentFile(const std::filesystem::path& file,
                                                         std::string mimeType, std::string fileName) {
    std::uint64_t attached = 0;
    for (const MailAttachment& attachment : message_.attachments)
        attached += attachment.data.size();
    // What is left of the attachment budget, or 0 once the attachments already reach or pass it.
    const std::uint64_t room = attached < kMaximumAttachmentsSize ? kMaximumAttachmentsSize - attached : 0;
    // A larger file is refused before anything of it is read.
    auto bytes = fnd::FileManager::readRegularFile(file, room);
    if (!bytes) {
        // Only the file domain's EFBIG becomes the too-large mail error; every other read error is
        // returned unchanged.
        if (bytes.error().domain != fnd::kFileErrorDomain || bytes.error().code != EFBIG)
            return bytes.error();
        // If the size cannot be read, room + 1 stands in, so the message still names a size above
        // what was left.
        const std::uint64_t size = fnd::FileManager::fileSize(file).valueOr(room + 1);
        return fnd::Error(kMailErrorDomain, MailErrorTooLarge,
                          fnd::formatString(systemText("“%@” is too large to mail: it has %@ MB, and mail "
                                                       "carries at most %@ MB of attachments."),
                                            {fnd::Value(fileName), fnd::Value(megabytesRoundedUp(size)),
                                             fnd::Value(megabytesRoundedUp(kMaximumAttachmentsSize))}));
    }
    addAttachmentData(std::move(*bytes), std::move(mimeType), std::move(fileName));
    return {};
}

// The form's fields override the stored values only once build() has created them; before that the
// pointers are null and message_ is returned as set. Cc and bcc always come from the setters.
MailMessage MailComposeViewController::message() const {
    MailMessage message = message_;
    if (form_->to)
        message.toRecipients = split(form_->to->text());
    if (form_->subject)
        message.subject = form_->subject->text();
    if (form_->body)
        message.body = form_->body->text();
    return message;
}

void MailComposeViewController::loadView() {
    // Pushes the form only into an empty stack, so loading the view again does not push it twice.
    if (viewControllers().empty())
        setViewControllers({form_}, false);
    NavigationController::loadView();
}

void MailComposeViewController::viewDidLoad() {
    NavigationController::viewDidLoad();
    // A title set earlier by setSubject is kept.
    if (form_->title().empty())
        form_->setTitle(message_.subject.empty() ? systemText("New Message") : message_.subject);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The bar button actions capture only a weak pointer, so the form's buttons hold no strong
    // reference to the composer that owns the form.
    auto self = [weak] { return std::static_pointer_cast<MailComposeViewController>(weak.lock()); };
    form_->navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(systemText("Cancel"), ui::BarButtonItemStyle::Bordered, [self](auto&) {
            if (auto composer = self())
                composer->cancel();
        }));
    form_->navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withTitle(systemText("Send"), ui::BarButtonItemStyle::Done, [self](auto&) {
            if (auto composer = self())
                composer->send();
        }));
    form_->build(message_);
}

void MailComposeViewController::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    ui::Application& app = ui::Application::shared();
    // Saved only when nothing is saved yet, so appearing again without disappearing keeps the
    // first style.
    if (!statusBarStyleBefore_)
        statusBarStyleBefore_ = app.statusBarStyle();
    app.setStatusBarStyle(ui::StatusBarStyle::Default, animated);
}

void MailComposeViewController::viewWillDisappear(bool animated) {
    NavigationController::viewWillDisappear(animated);
    // std::exchange clears the saved style, so the next appearance saves the style anew.
    if (auto before = std::exchange(statusBarStyleBefore_, std::nullopt))
        ui::Application::shared().setStatusBarStyle(*before, animated);
}

void MailComposeViewController::cancel() {
    finish(MailComposeResult::Cancelled, std::nullopt);
}

void MailComposeViewController::send() {
    if (finished_)
        return;
    auto sent = MailOutbox::send(message());
    // Sent only when a mail program took the message. A message that was only kept ends as Saved,
    // and a failure ends as Failed with its error; both ends are reported after their alert.
    if (sent && sent->handedToProgram) {
        sentFile_ = sent->file;
        finish(MailComposeResult::Sent, std::nullopt);
        return;
    }
    // Said first; reported once the user has read it.
    failure_ = std::make_shared<FailureAlert>();
    // failure_ keeps the delegate for as long as the composer lives, while the delegate itself
    // points back only weakly.
    failure_->composer = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    if (sent) {
        // Kept for a mail program to come: where it is.
        sentFile_ = sent->file;
        failure_->result = MailComposeResult::Saved;
        ui::AlertView::make(
            systemText("Message Kept"),
            fnd::formatString(systemText("No mail program is set up on this computer to send it. The message "
                                         "is kept in the folder %@."),
                              {fnd::Value(fnd::FileManager::displayPath(sent->file.parent_path()))}),
            failure_, systemText("OK"))
            ->show();
        return;
    }
    failure_->error = sent.error();
    ui::AlertView::make(systemText("Cannot Send Mail"),
                        fnd::errorText(systemText("The message could not be sent or kept."), sent.error()),
                        failure_, systemText("OK"))
        ->show();
}

void MailComposeViewController::finish(MailComposeResult result, const std::optional<fnd::Error>& error) {
    if (finished_)
        return;
    finished_ = true;
    // Holds the composer alive through the delegate call, even if the delegate lets go of its last
    // reference while handling it.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock())
        delegate->mailComposeControllerDidFinish(*this, result, error);
}

} // namespace msg
