// The mail composer's message as another mail reader reads it (Python's
// email package), the outbox and the desktop's mail program it hands
// messages to, and the composer screen's Send and Cancel.

#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/messages/MailComposeViewController.h"
#include "platform/messages/MailOutbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiFixture.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/ui/TestDriver.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Prints what Python's mail reader finds in the message file: the headers
// asked for (decoded), then per part its type, file name and bytes (hex),
// or its text.
constexpr const char* kReader = R"(import email, email.policy, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
out = open(sys.argv[2], 'w', encoding='utf-8')
for h in ('From', 'To', 'Subject', 'Bcc', 'X-Unsent'):
    out.write('%s: %s\n' % (h, m.get(h)))
out.write('defects: %d\n' % len(m.defects))
for part in m.walk():
    if part.is_multipart():
        continue
    if part.get_filename() is not None:
        out.write('file %s %s %s\n' % (part.get_content_type(), part.get_filename(), part.get_payload(decode=True).hex()))
    else:
        out.write('text %s %s\n' % (part.get_content_type(), part.get_content().replace('\n', '/')))
)";

class MailTest : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        ::setenv("EMAIL", "jana@example.org", 1);
        msg::MailOutbox::configure({dir_.path() / "Outbox", nullptr});
    }
    void TearDown() override {
        msg::MailOutbox::configure({});
        ::unsetenv("EMAIL");
        UiFixture::TearDown();
    }

    // The reader's lines for the message file.
    std::string read(const fs::path& file) {
        const std::string python = testsupport::pythonWithModule("email");
        if (python.empty())
            return "<no python>";
        writeFile(dir_.path() / "reader.py", kReader);
        const std::string command = python + " " +
                                    testsupport::shellQuoted((dir_.path() / "reader.py").string()) + " " +
                                    testsupport::shellQuoted(file.string()) + " " +
                                    testsupport::shellQuoted((dir_.path() / "read.txt").string());
        if (std::system(command.c_str()) != 0)
            return "<reader failed>";
        return readFile(dir_.path() / "read.txt");
    }

    testsupport::TempDir dir_;
};

TEST_F(MailTest, AnotherMailReaderReadsTheMessageAsWritten) {
    struct Case {
        const char* name;
        msg::MailMessage message;
        const char* expected;
    };
    const std::vector<std::uint8_t> bytes = {'S', 'Q', 'L', 0, 0xff, 0x10, '\r', '\n', '-', '-'};
    const std::vector<Case> cases = {
        {"a backup",
         {{"me@example.org"},
          {},
          {},
          "Morvaines+ Backup",
          "",
          false,
          {{bytes, "com.tarnwickcode.morvainesbackup", "2026-03-15_13-00.morvainesbackup"}}},
         "From: jana@example.org\nTo: me@example.org\nSubject: Morvaines+ Backup\nBcc: None\nX-Unsent: 1\n"
         "defects: 0\ntext text/plain \n"
         "file application/octet-stream 2026-03-15_13-00.morvainesbackup 53514c00ff100d0a2d2d\n"},
        {"Czech text and a name of a long greeting",
         {{"Eva Králová <eva@example.org>", "bob@example.org"},
          {},
          {},
          "Všechno nejlepší k narozeninám, milá Evičko! Ať se ti daří a máš se krásně 🎂",
          "Ahoj,\nvše nejlepší!",
          false,
          {{{'x'}, "image/png", "přání.png"}}},
         "From: jana@example.org\nTo: Eva Králová <eva@example.org>, bob@example.org\n"
         "Subject: Všechno nejlepší k narozeninám, milá Evičko! Ať se ti daří a máš se krásně 🎂\nBcc: None\n"
         "X-Unsent: 1\ndefects: 0\ntext text/plain Ahoj,/vše nejlepší!\nfile image/png přání.png 78\n"},
        // A subject or an address from outside never starts a header of its own.
        {"line breaks in the header values",
         {{"a@example.org\r\nBcc: spy@example.org"}, {}, {}, "Hi\r\nBcc: spy@example.org", "x", false, {}},
         "From: jana@example.org\nTo: a@example.org\nSubject: Hi  Bcc: spy@example.org\n"
         "Bcc: None\nX-Unsent: 1\ndefects: 0\ntext text/plain x\n"},
    };
    if (testsupport::pythonWithModule("email").empty())
        GTEST_SKIP() << "python3 is not installed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sent = msg::MailOutbox::send(c.message);
        ASSERT_TRUE(sent) << sent.error().localizedDescription();
        EXPECT_EQ(read(sent->file), c.expected);
        // Every line of the file is short and ends in CRLF.
        const std::string text = readFile(sent->file);
        for (std::size_t at = 0, end; at < text.size(); at = end + 2) {
            end = text.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - at, 78u) << text.substr(at, end - at);
            EXPECT_EQ(text.substr(at, end - at).find('\n'), std::string::npos);
        }
    }
}

// Files are attached only as far as mail carries them: a file of the most is
// read whole, one a byte larger (sparse: nothing of it is on disk) is refused
// in words before anything of it is read, and so is a file once the room is
// taken; a link is never followed. The outbox refuses a message larger than
// mail carries and writes nothing; one within it is written whole.
TEST_F(MailTest, MailCarriesAttachmentsUpToItsBoundAndNoFurther) {
    const fs::path most = dir_.path() / "most.bin", over = dir_.path() / "over.bin",
                   small = dir_.path() / "a";
    for (const auto& [file, size] :
         {std::pair{most, msg::kMaximumAttachmentsSize}, std::pair{over, msg::kMaximumAttachmentsSize + 1}}) {
        writeFile(file, "");
        fs::resize_file(file, size);
    }
    writeFile(small, "x");
    fs::create_symlink(small, dir_.path() / "link");
    struct Case {
        const char* what;
        std::vector<fs::path> files; // attached in turn; the last one's answer is checked
        const char* error;           // how the error's text ends; null: attached
    } cases[] = {
        {"the most", {most}, nullptr},
        {"a byte more",
         {over},
         "“over.bin” is too large to mail: it has 26 MB, and mail carries at most 25 MB of "
         "attachments."},
        {"the room taken",
         {most, small},
         "“a” is too large to mail: it has 1 MB, and mail carries at most 25 MB "
         "of attachments."},
        {"a link", {dir_.path() / "link"}, "/link is a link, not a file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        msg::MailComposeViewController composer;
        fnd::Status last;
        for (const fs::path& file : c.files)
            last = composer.addAttachmentFile(file, "application/octet-stream", file.filename().string());
        EXPECT_EQ(composer.message().attachments.size(), c.files.size() - (c.error ? 1 : 0));
        if (!c.error) {
            ASSERT_TRUE(last);
            EXPECT_EQ(composer.message().attachments.back().data.size(), fs::file_size(c.files.back()));
            continue;
        }
        ASSERT_FALSE(last);
        const std::string text = fnd::errorText(last.error());
        EXPECT_TRUE(text.ends_with(c.error)) << text;
    }

    // The most mail carries, and a megabyte more (beyond the room for the header and the text).
    for (const std::uint64_t size :
         {msg::kMaximumAttachmentsSize, msg::kMaximumAttachmentsSize + (1u << 20)}) {
        SCOPED_TRACE(size);
        msg::MailMessage message;
        message.attachments.push_back({std::vector<std::uint8_t>(size, 'a'), "text/plain", "a.txt"});
        auto sent = msg::MailOutbox::send(message);
        const auto written = fnd::FileManager::contentsOfDirectory(dir_.path() / "Outbox");
        if (size == msg::kMaximumAttachmentsSize) {
            ASSERT_TRUE(sent) << sent.error().localizedDescription();
            EXPECT_GT(fs::file_size(sent->file), msg::encodedPartSize(size));
            EXPECT_LE(fs::file_size(sent->file), msg::kMaximumMessageSize);
            fs::remove(sent->file);
            continue;
        }
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().code, msg::MailErrorTooLarge);
        EXPECT_EQ(fnd::errorText(sent.error()),
                  "The message is too large to send: mail carries at most 25 MB of attachments.");
        EXPECT_TRUE(!written || written->empty()) << "nothing written";
    }
}

// A program that writes its arguments, one a line, to a file.
fs::path recordingProgram(const fs::path& folder, const std::string& name, const std::string& output,
                          const fs::path& record) {
    const fs::path path = folder / name;
    writeFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " +
                        testsupport::shellQuoted(record.string()) + "; done\n" + output);
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST_F(MailTest, TheOutboxKeepsEachMessageAndHandsItToTheDesktopsMailProgram) {
    // The desktop: a mail program assigned to messages (xdg-mime), xdg-open
    // recording what it is given. The outbox's name holds what a shell
    // would read.
    const fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    recordingProgram(bin, "xdg-mime", "echo thunderbird.desktop\n", dir_.path() / "mime.txt");
    recordingProgram(bin, "xdg-open", "", dir_.path() / "opened.txt");
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    const fs::path outbox = dir_.path() / "Out box $(touch pwned); x";
    msg::MailOutbox::configure({outbox, std::make_shared<msg::DesktopMailProgram>()});

    msg::MailMessage message;
    message.subject = "One";
    auto first = msg::MailOutbox::send(message);
    auto second = msg::MailOutbox::send(message);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->handedToProgram && second->handedToProgram);
    EXPECT_NE(first->file, second->file);
    EXPECT_EQ(first->file.parent_path(), outbox);
    struct stat st {};
    ASSERT_EQ(::stat(first->file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the message is the user's alone";
    EXPECT_EQ(readFile(dir_.path() / "mime.txt"),
              "query\ndefault\nmessage/rfc822\nquery\ndefault\nmessage/rfc822\n");
    // xdg-open runs on its own: its record comes when it has run, and the
    // two runs may end in either order.
    for (int i = 0; i < 200 && readFile(dir_.path() / "opened.txt").size() <
                                   first->file.string().size() + second->file.string().size() + 2;
         ++i)
        usleep(10000);
    const std::string opened = readFile(dir_.path() / "opened.txt");
    EXPECT_TRUE(opened == first->file.string() + "\n" + second->file.string() + "\n" ||
                opened == second->file.string() + "\n" + first->file.string() + "\n")
        << opened;
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

    // No mail program assigned: the message stays in the outbox, no failure,
    // and the answer and the log say so.
    recordingProgram(bin, "xdg-mime", "", dir_.path() / "mime.txt");
    fnd::ScopedLogCapture logs;
    auto kept = msg::MailOutbox::send(message);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->handedToProgram);
    EXPECT_TRUE(fs::exists(kept->file));
    EXPECT_TRUE(logs.contains("No mail program is set up: the message stays in the outbox as " +
                              kept->file.string()));
    usleep(100000);
    EXPECT_EQ(readFile(dir_.path() / "opened.txt").find(kept->file.string()), std::string::npos);
    ::setenv("PATH", path.c_str(), 1);

    // A program that can't take it: said, the file kept.
    class Refusing : public msg::MailProgram {
    public:
        fnd::Status openMessage(const fs::path&) override { return fnd::Error("test", 1, "refused"); }
    };
    msg::MailOutbox::configure({outbox, std::make_shared<Refusing>()});
    auto refused = msg::MailOutbox::send(message);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().localizedDescription(), "refused");
    // No outbox: mail can't be sent.
    msg::MailOutbox::configure({{}, nullptr});
    EXPECT_FALSE(msg::MailOutbox::canSendMail());
    EXPECT_FALSE(msg::MailOutbox::send(message));
}

// What the composer reported.
struct ComposerResults : msg::MailComposeViewControllerDelegate {
    std::vector<msg::MailComposeResult> results;
    std::optional<fnd::Error> error;
    void mailComposeControllerDidFinish(msg::MailComposeViewController&, msg::MailComposeResult result,
                                        const std::optional<fnd::Error>& e) override {
        results.push_back(result);
        error = e;
    }
};

class MailComposerTest : public MailTest {
protected:
    std::shared_ptr<msg::MailComposeViewController> show() {
        auto composer = std::make_shared<msg::MailComposeViewController>();
        composer->setMailComposeDelegate(reported_);
        composer->setToRecipients({"me@example.org"});
        composer->setSubject("Morvaines+ Backup");
        composer->addAttachmentData({1, 2, 3}, "com.tarnwickcode.morvainesbackup", "b.morvainesbackup");
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(composer);
        window_->makeKeyAndVisible();
        driver_.layout();
        return composer;
    }
    void TearDown() override {
        if (window_)
            window_->setHidden(true);
        window_.reset();
        MailTest::TearDown();
    }

    testsupport::TestDriver driver_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ComposerResults> reported_ = std::make_shared<ComposerResults>();
    std::vector<msg::MailComposeResult>& results_ = reported_->results;
};

// A mail program that takes every message.
class TakingProgram : public msg::MailProgram {
public:
    fnd::Status openMessage(const fs::path&) override { return fnd::Status(); }
};

TEST_F(MailComposerTest, SendWritesTheMessageAsEditedAndCancelWritesNothing) {
    msg::MailOutbox::configure({dir_.path() / "Outbox", std::make_shared<TakingProgram>()});
    auto composer = show();
    EXPECT_TRUE(driver_.findByTitle("Morvaines+ Backup")) << "its title";
    EXPECT_TRUE(driver_.findByAccessibilityLabel("b.morvainesbackup")) << "the attachment's line";
    std::shared_ptr<ui::TextField> to;
    for (const auto& field : driver_.findAll<ui::TextField>())
        if (field->text() == "me@example.org")
            to = field;
    ASSERT_TRUE(to);
    to->setText("");
    driver_.type(to, "eva@example.org");
    ASSERT_TRUE(driver_.tapTitle("Send"));
    EXPECT_EQ(results_, std::vector<msg::MailComposeResult>{msg::MailComposeResult::Sent});
    ASSERT_TRUE(composer->sentFile());
    const std::string text = readFile(*composer->sentFile());
    EXPECT_NE(text.find("To: eva@example.org\r\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find("name=\"b.morvainesbackup\";\r\n x-type-identifier=\"com.tarnwickcode.morvainesbackup\""),
        std::string::npos);
    // A second tap reports nothing more.
    composer->send();
    EXPECT_EQ(results_.size(), 1u);

    results_.clear();
    show();
    ASSERT_TRUE(driver_.tapTitle("Cancel"));
    EXPECT_EQ(results_, std::vector<msg::MailComposeResult>{msg::MailComposeResult::Cancelled});
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(dir_.path() / "Outbox")->size(), 1u);
}

// The composer shows under the default status bar and, gone, leaves the
// bar as it was before (Send or Cancel alike).
TEST_F(MailComposerTest, TheStatusBarStyleBeforeTheComposerComesBackWhenItGoes) {
    msg::MailOutbox::configure({dir_.path() / "Outbox", std::make_shared<TakingProgram>()});
    struct Dismissing : msg::MailComposeViewControllerDelegate {
        void mailComposeControllerDidFinish(msg::MailComposeViewController& composer, msg::MailComposeResult,
                                            const std::optional<fnd::Error>&) override {
            composer.dismissViewController(false);
        }
    };
    auto dismissing = std::make_shared<Dismissing>();
    window_ = std::make_shared<ui::Window>();
    window_->setRootViewController(std::make_shared<ui::ViewController>());
    window_->makeKeyAndVisible();
    ui::Application& app = ui::Application::shared();
    for (const char* button : {"Send", "Cancel"})
        for (const ui::StatusBarStyle before :
             {ui::StatusBarStyle::BlackTranslucent, ui::StatusBarStyle::Default}) {
            SCOPED_TRACE(button);
            app.setStatusBarStyle(before);
            auto composer = std::make_shared<msg::MailComposeViewController>();
            composer->setMailComposeDelegate(dismissing);
            ASSERT_TRUE(window_->rootViewController()->presentViewController(composer, false));
            EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::Default);
            ASSERT_TRUE(driver_.tapTitle(button));
            runUntilIdle();
            EXPECT_FALSE(window_->rootViewController()->presentedViewController());
            EXPECT_EQ(app.statusBarStyle(), before);
        }
}

// Without a mail program the message waits in the outbox: the user hears
// where, then the composer reports it as kept.
TEST_F(MailComposerTest, AMessageNoMailProgramTakesIsSaidToBeKeptThenReportedAsSaved) {
    const testsupport::ScopedVariable home("HOME", dir_.path().string());
    auto composer = show();
    ASSERT_TRUE(driver_.tapTitle("Send"));
    EXPECT_TRUE(results_.empty()) << "not before the user has read where the message is";
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Message Kept"});
    EXPECT_TRUE(driver_.findByTitle("No mail program is set up on this computer to send it. The message is "
                                    "kept in the folder ~/Outbox."));
    ASSERT_TRUE(driver_.answerAlert("OK"));
    runUntilIdle();
    EXPECT_EQ(results_, std::vector<msg::MailComposeResult>{msg::MailComposeResult::Saved});
    EXPECT_FALSE(reported_->error);
    ASSERT_TRUE(composer->sentFile());
    EXPECT_EQ(composer->sentFile()->parent_path(), dir_.path() / "Outbox");
    EXPECT_TRUE(fs::exists(*composer->sentFile()));
}

TEST_F(MailComposerTest, AMessageThatCannotBeWrittenIsSaidThenReportedAsFailed) {
    testsupport::writeFile(dir_.path() / "not a folder", "x");
    msg::MailOutbox::configure({dir_.path() / "not a folder", nullptr});
    show();
    ASSERT_TRUE(driver_.tapTitle("Send"));
    EXPECT_TRUE(results_.empty()) << "not before the user has read why";
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Cannot Send Mail"});
    // What failed in words, never the error's code.
    const std::string message = driver_.topAlert()->message();
    EXPECT_EQ(message.rfind("The message could not be sent or kept.", 0), 0u) << message;
    EXPECT_EQ(message.find("couldn't be completed"), std::string::npos) << message;
    ASSERT_TRUE(driver_.answerAlert("OK"));
    runUntilIdle();
    EXPECT_EQ(results_, std::vector<msg::MailComposeResult>{msg::MailComposeResult::Failed});
    EXPECT_TRUE(reported_->error);
}

} // namespace
