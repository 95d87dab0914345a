#pragma once

// The update screen's view of release notes: it loads an HTML page (the
// page the web cell writes around the notes) and shows its text as
// STHTMLText reads it, in the page's style (13-point system text, 8 points
// of padding, lists indented by 18). Nothing in the page runs or loads:
// the one load is the page itself, links lead nowhere. A load finishes on
// the run loop's next turn; then the view can tell the height its text
// needs at its width.

#include "crashreport/client/STHTMLText.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

#include <memory>
#include <string>
#include <vector>

namespace vigil {

class STHTMLView;

class STHTMLViewDelegate {
public:
    virtual ~STHTMLViewDelegate() = default;
    // Whether a load of that kind may happen (the page itself is "other").
    virtual bool shouldStartLoad(STHTMLView&, ui::WebViewNavigationType) { return true; }
    virtual void htmlViewDidFinishLoad(STHTMLView&) {}
};

class STHTMLView : public ui::View {
public:
    static constexpr double kFontSize = 13;
    static constexpr double kPadding = 8;

    explicit STHTMLView(const ui::Rect& frame);
    ~STHTMLView() override;

    void setDelegate(std::weak_ptr<STHTMLViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Loads the page (when the delegate allows it); false when refused.
    bool loadHTMLString(const std::string& html);
    bool isLoading() const { return loadPending_ != 0; }
    const std::string& html() const { return html_; }
    const std::vector<STTextBlock>& blocks() const { return blocks_; }
    // The text shown, a line per block.
    std::string text() const { return plainText(blocks_); }

    // The height the text needs at `width` (padding included), whole points.
    // The text is laid out once for a width and kept for measuring and
    // drawing until the page or the width changes.
    double contentHeight(double width) const;
    ui::Size sizeThatFits(const ui::Size& size) const override;
    void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;
    std::string className() const override { return "STHTMLView"; }

private:
    struct Layout;
    void finishLoad();
    const Layout& layout(double width) const;

    std::weak_ptr<STHTMLViewDelegate> delegate_;
    std::string html_;
    std::vector<STTextBlock> blocks_;
    std::uint64_t loadPending_ = 0;
    mutable std::unique_ptr<Layout> layout_;
};

} // namespace vigil
