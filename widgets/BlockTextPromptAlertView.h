#pragma once

// A block alert with a text field: an optional length limit and set of
// allowed characters, and a panel that moves itself above the keyboard.

#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/TextField.h"
#include "widgets/BlockAlertView.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace morvaines {

class BlockTextPromptAlertView : public BlockAlertView, public ui::TextFieldDelegate {
public:
    static std::shared_ptr<BlockTextPromptAlertView> promptWithTitle(std::optional<std::string> title,
                                                                     std::optional<std::string> message,
                                                                     std::optional<std::string> defaultText);
    // The same without default text, handing the text field back.
    static std::shared_ptr<BlockTextPromptAlertView>
    promptWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                    std::shared_ptr<ui::TextField>* textField);
    BlockTextPromptAlertView(std::optional<std::string> title, std::optional<std::string> message,
                             std::optional<std::string> defaultText);
    ~BlockTextPromptAlertView() override;

    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }
    void setTextField(std::shared_ptr<ui::TextField> f) { textField_ = std::move(f); }
    // Only these characters may be typed or pasted.
    void setAllowableCharacters(const std::string& characters);
    // 0: no limit (in characters).
    void setMaxLength(long maxLength);
    long maxLength() const { return maxLength_; }

    void show() override;
    void dismissWithClickedButtonIndex(int index, bool animated) override;
    void keyboardWillShow(const fnd::Notification& notification);

    bool shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                       const std::string& replacement) override;

private:
    void becomeFieldDelegate();

    std::shared_ptr<ui::TextField> textField_;
    std::optional<std::set<char32_t>> allowed_;
    long maxLength_ = 0;
    std::uint64_t focusCall_ = 0;
    fnd::ScopedObservation keyboardObservation_;
};

} // namespace morvaines
