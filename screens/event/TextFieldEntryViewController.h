#pragma once

// A one-field text entry screen: a grouped table with one row holding the
// field and a help text below it. Save (or the return key) hands the text,
// trimmed of white space and line ends, to the delegate; Cancel tells it the
// user gave up. The delegate takes the screen away.

#include "screens/event/GroupedTableScreen.h"
#include "platform/ui/TextField.h"

#include <memory>
#include <string>

namespace morvaines {

class TextFieldEntryViewController;

class TextFieldEntryViewControllerDelegate {
public:
    virtual ~TextFieldEntryViewControllerDelegate() = default;
    virtual void textFieldEntryViewControllerDidFinishWithText(TextFieldEntryViewController& screen,
                                                               const std::string& text) = 0;
    virtual void textFieldEntryViewControllerDidCancel(TextFieldEntryViewController& screen) = 0;
};

class TextFieldEntryViewController : public GroupedTableScreen, public ui::TextFieldDelegate {
public:
    TextFieldEntryViewController();
    explicit TextFieldEntryViewController(std::string text);

    const std::weak_ptr<TextFieldEntryViewControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextFieldEntryViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    const std::string& help() const { return help_; }
    void setHelp(std::string h) { help_ = std::move(h); }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }
    const std::string& initialText() const { return initialText_; }
    void setInitialText(std::string t) { initialText_ = std::move(t); }

    void savePressed();
    void cancelPressed();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int) override { return help_; }
    bool textFieldShouldReturn(ui::TextField&) override;

    std::string className() const override { return "TextFieldEntryViewController"; }

private:

    std::weak_ptr<TextFieldEntryViewControllerDelegate> delegate_;
    std::string placeholder_;
    std::string help_;
    long tag_ = 0;
    std::shared_ptr<ui::TextField> textField_;
    std::string initialText_;
};

} // namespace morvaines
