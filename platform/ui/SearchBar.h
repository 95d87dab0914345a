#pragma once

// A search field with an optional Cancel button. Typing goes through the
// delegate's shouldChangeTextInRange (one call per keystroke, one for a
// paste), then textDidChange; the return key is the search button.

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

#include <memory>
#include <string>

namespace ui {

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual bool shouldChangeTextInRange(SearchBar&, TextRange, const std::string& text) { return true; }
    virtual void textDidChange(SearchBar&, const std::string& searchText) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
public:
    static constexpr double kHeight = 44;
    SearchBar();
    explicit SearchBar(const Rect& frame);

    const std::string& text() const;
    // Sets the text as code does (no delegate calls).
    void setText(std::string t);
    const std::string& placeholder() const;
    void setPlaceholder(std::string p);
    bool showsCancelButton() const { return showsCancelButton_; }
    void setShowsCancelButton(bool s, bool animated = false);
    const std::optional<Color>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> c);
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }

    const std::shared_ptr<TextField>& textField() const { return field_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }

    void layoutSubviews() override;
    Size sizeThatFits(const Size& size) const override { return {size.width, kHeight}; }
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "SearchBar"; }

private:
    class FieldDelegate;
    void styleCancelButton();
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::weak_ptr<SearchBarDelegate> delegate_;
    bool showsCancelButton_ = false;
    std::optional<Color> tintColor_;
};

} // namespace ui
