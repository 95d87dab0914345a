#include "widgets/BlockTextPromptAlertView.h"

#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"

#include <algorithm>

namespace morvaines {

using gfx::Rect;

namespace {

// The code points of UTF-8 text (a malformed byte counts as itself).
std::u32string codePoints(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + std::size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(c);
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3f);
        out.push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return out;
}

} // namespace

std::shared_ptr<BlockTextPromptAlertView>
BlockTextPromptAlertView::promptWithTitle(std::optional<std::string> title,
                                          std::optional<std::string> message,
                                          std::optional<std::string> defaultText) {
    return std::make_shared<BlockTextPromptAlertView>(std::move(title), std::move(message),
                                                      std::move(defaultText));
}

std::shared_ptr<BlockTextPromptAlertView>
BlockTextPromptAlertView::promptWithTitle(std::optional<std::string> title,
                                          std::optional<std::string> message,
                                          std::shared_ptr<ui::TextField>* textField) {
    auto prompt =
        std::make_shared<BlockTextPromptAlertView>(std::move(title), std::move(message), std::nullopt);
    if (textField)
        *textField = prompt->textField();
    return prompt;
}

BlockTextPromptAlertView::BlockTextPromptAlertView(std::optional<std::string> title,
                                                   std::optional<std::string> message,
                                                   std::optional<std::string> defaultText)
    : BlockAlertView(std::move(title), std::move(message)) {
    double width = view_->bounds().width();
    textField_ = std::make_shared<ui::TextField>(Rect(12, height_, width - 24, 31));
    textField_->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
    textField_->setAutocapitalizationType(ui::TextAutocapitalizationType::Words);
    textField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    textField_->setTextAlignment(gfx::TextAlignment::Center);
    textField_->setClearButtonMode(ui::TextFieldViewMode::Always);
    if (defaultText)
        textField_->setText(*defaultText);
    view_->addSubview(textField_);
    height_ += 36;
}

BlockTextPromptAlertView::~BlockTextPromptAlertView() = default;

void BlockTextPromptAlertView::becomeFieldDelegate() {
    auto self = std::dynamic_pointer_cast<BlockTextPromptAlertView>(shared_from_this());
    textField_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
}

void BlockTextPromptAlertView::setAllowableCharacters(const std::string& characters) {
    std::u32string cps = codePoints(characters);
    allowed_ = std::set<char32_t>(cps.begin(), cps.end());
    becomeFieldDelegate();
}

void BlockTextPromptAlertView::setMaxLength(long maxLength) {
    maxLength_ = maxLength;
    becomeFieldDelegate();
}

void BlockTextPromptAlertView::show() {
    std::weak_ptr<BlockPanel> weak = weak_from_this();
    keyboardObservation_ = fnd::ScopedObservation(
        fnd::NotificationCenter::defaultCenter(), ui::kKeyboardWillShowNotification, nullptr,
        [weak](const fnd::Notification& n) {
            if (auto self = std::dynamic_pointer_cast<BlockTextPromptAlertView>(weak.lock()))
                self->keyboardWillShow(n);
        });
    BlockAlertView::show();
    auto field = textField_;
    focusCall_ = fnd::RunLoop::main().performAfter(0.5, [field] {
        // Only a field still on screen takes the keyboard.
        if (field->window())
            field->becomeFirstResponder();
    });
}

void BlockTextPromptAlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (focusCall_) {
        fnd::RunLoop::main().cancelPerform(focusCall_);
        focusCall_ = 0;
    }
    auto keep = shared_from_this();
    BlockAlertView::dismissWithClickedButtonIndex(index, animated);
    keyboardObservation_.reset();
}

void BlockTextPromptAlertView::keyboardWillShow(const fnd::Notification& notification) {
    double keyboard = ui::keyboardInfo(notification).beginFrame.height();
    double screen = dev::Screen::main().bounds().height();
    Rect frame = view_->frame();
    if (frame.y() + frame.height() > screen - keyboard) {
        double y = std::max(0.0, screen - keyboard - frame.height());
        auto panel = view_;
        ui::animate(0.3, 0, ui::AnimationOptions::AllowUserInteraction, [panel, y] {
            Rect f = panel->frame();
            panel->setFrame(Rect(f.x(), y, f.width(), f.height()));
        });
    }
}

bool BlockTextPromptAlertView::shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                                             const std::string& replacement) {
    std::u32string added = codePoints(replacement);
    long newLength = long(ui::characterCount(field.text())) - long(range.length) + long(added.size());
    if (maxLength_ > 0 && newLength > maxLength_)
        return false;
    if (allowed_)
        return std::all_of(added.begin(), added.end(), [&](char32_t c) { return allowed_->count(c) > 0; });
    return true;
}

} // namespace morvaines
