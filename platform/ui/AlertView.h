#pragma once

// A modal alert: title, message, buttons (the cancel button first when given),
// optional text inputs, a tag and a delegate. Shown alerts are kept in a list
// a test can read and answer; each shows in its own alert-level window over a
// dimmed screen. A tap on a button calls clickedButtonAtIndex, then dismisses
// (willDismiss, didDismiss) at once.

#include "platform/ui/Label.h"
#include "platform/ui/ModalPanel.h"
#include "platform/ui/TextField.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int buttonIndex) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void willDismissWithButtonIndex(AlertView&, int buttonIndex) {}
    virtual void didDismissWithButtonIndex(AlertView&, int buttonIndex) {}
    virtual void alertViewCancel(AlertView&) {}
    virtual bool alertViewShouldEnableFirstOtherButton(AlertView&) { return true; }
};

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

class AlertView : public DelegatingModalPanel<AlertView, AlertViewDelegate> {
public:
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate = {},
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});
    static std::shared_ptr<AlertView> make(std::string title, std::string message,
                                           std::weak_ptr<AlertViewDelegate> delegate = {},
                                           std::optional<std::string> cancelButtonTitle = std::nullopt,
                                           std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::string& message() const { return message_; }
    void setMessage(std::string m);

    void setCancelButtonIndex(int i) { cancelButtonIndex_ = i; }
    int firstOtherButtonIndex() const { return firstButtonIndexOtherThan(cancelButtonIndex_); }

    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle s);
    // The text inputs of the style (0: the text or login, 1: the password); null when absent.
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    void show();

    // The alerts shown now, oldest first (the last is on top).
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts() { return visiblePanels(); }

    void layoutSubviews() override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "AlertView"; }

protected:
    void rebuild() override;
    void willLeaveScreen() override { endEditing(true); }

private:
    std::string title_;
    std::string message_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
};

} // namespace ui
