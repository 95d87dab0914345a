/*
 * Shows parsed release notes. loadHTMLString turns the HTML into STTextBlock values with
 * parseHTMLText and reports the load to a delegate on a later turn of the main run loop. The
 * layout of every block at one width is built on demand and cached until the width or the content
 * changes. contentHeight, sizeThatFits and drawRect all read that cache. drawRect walks the blocks
 * in the same order and with the same spacing the layout summed, so the drawing matches the
 * measured height.
 */
#include "crashreport/client/STHTMLView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"

#include <cmath>

namespace vigil {

namespace {

// One font shared by every block, created on first use.
const gfx::Font& bodyFont() {
    static const gfx::Font font = gfx::Font::system(STHTMLView::kFontSize);
    return font;
}

// How one block is laid out at a width: its text, its floated span and the
// height it takes (without the space around it).
struct BlockLayout {
    std::optional<gfx::TextLayout> text;
    std::optional<gfx::TextLayout> floated;
    double height = 0;
};

// The floated span is measured first and narrows the text column to width − 2 × kPadding − indent
// − span width − 4, never below 1. The block's height is the tallest of the span, the wrapped text
// and its min-height.
BlockLayout layOut(const STTextBlock& block, double width) {
    BlockLayout layout;
    double textWidth = std::max(1.0, width - STHTMLView::kPadding * 2 - block.indent);
    if (!block.floatRight.empty()) {
        const gfx::Font font =
            block.floatRightBold ? gfx::Font::boldSystem(STHTMLView::kFontSize) : bodyFont();
        layout.floated = gfx::TextLayout::singleLine(block.floatRight, font);
        textWidth = std::max(1.0, textWidth - layout.floated->size().width - 4);
        layout.height = layout.floated->size().height;
    }
    if (!block.text.empty()) {
        layout.text =
            gfx::TextLayout::styledBox(block.text, bodyFont(), block.runs, textWidth, block.alignment);
        layout.height = std::max(layout.height, layout.text->size().height);
    }
    layout.height = std::max(layout.height, block.minHeight);
    return layout;
}

} // namespace

// The blocks laid out at one width.
struct STHTMLView::Layout {
    double width = 0;
    std::vector<BlockLayout> blocks;
    double height = 0;
};

STHTMLView::STHTMLView(const ui::Rect& frame) : ui::View(frame) {}

// A load notice still waiting is cancelled, so the run loop keeps no call for this view.
STHTMLView::~STHTMLView() {
    if (loadPending_)
        fnd::RunLoop::main().cancelPerform(loadPending_);
}

bool STHTMLView::loadHTMLString(const std::string& html) {
    // The delegate may refuse the load; then nothing changes and false is returned.
    if (auto delegate = delegate_.lock();
        delegate && !delegate->shouldStartLoad(*this, ui::WebViewNavigationType::Other))
        return false;
    html_ = html;
    blocks_ = parseHTMLText(html);
    // Dropping the cached layout makes the next measure or draw lay out the new blocks.
    layout_.reset();
    if (loadPending_)
        fnd::RunLoop::main().cancelPerform(loadPending_);
    // The delegate is told on a later run-loop turn, not inside this call. A newer load cancels
    // the older notice, and the weak pointer skips the notice if the view is gone.
    std::weak_ptr<ui::View> weak = weak_from_this();
    loadPending_ = fnd::RunLoop::main().performAfter(0, [weak] {
        if (auto self = std::static_pointer_cast<STHTMLView>(weak.lock()))
            self->finishLoad();
    });
    setNeedsDisplay();
    return true;
}

void STHTMLView::finishLoad() {
    loadPending_ = 0;
    if (auto delegate = delegate_.lock())
        delegate->htmlViewDidFinishLoad(*this);
}

const STHTMLView::Layout& STHTMLView::layout(double width) const {
    // The cache is keyed on the exact width, so any other width rebuilds it. The height is padding
    // above and below plus each block with its space before and after, rounded up.
    if (layout_ && layout_->width == width)
        return *layout_;
    auto made = std::make_unique<Layout>();
    made->width = width;
    made->blocks.reserve(blocks_.size());
    double height = kPadding * 2;
    for (const STTextBlock& block : blocks_) {
        made->blocks.push_back(layOut(block, width));
        height += block.spaceBefore + made->blocks.back().height + block.spaceAfter;
    }
    made->height = std::ceil(height);
    layout_ = std::move(made);
    return *layout_;
}

double STHTMLView::contentHeight(double width) const {
    return layout(width).height;
}

ui::Size STHTMLView::sizeThatFits(const ui::Size& size) const {
    return {size.width, contentHeight(size.width)};
}

void STHTMLView::drawRect(gfx::Context& ctx, const ui::Rect&) {
    const double width = bounds().width();
    double y = kPadding;
    ctx.setFillColor(gfx::Color::black());
    const Layout& laidOut = layout(width);
    // y advances by the same amounts that layout summed, so each block lands where the measured
    // height allows for it.
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const STTextBlock& block = blocks_[i];
        const BlockLayout& layout = laidOut.blocks[i];
        y += block.spaceBefore;
        const double x = kPadding + block.indent;
        // Save and restore keep an engraved block's white shadow from reaching later blocks.
        ctx.saveGState();
        if (block.engraved)
            ctx.setShadow(gfx::Size(1, 1), 0, gfx::Color(1, 1, 1, 0.6));
        // The marker is drawn left of the indented text, ending 4 points before it.
        if (!block.bullet.empty()) {
            const gfx::TextLayout bullet = gfx::TextLayout::singleLine(block.bullet, bodyFont());
            ctx.drawTextLayout(bullet, {x - bullet.size().width - 4, y});
        }
        if (layout.text)
            ctx.drawTextLayout(*layout.text, {x, y});
        if (layout.floated)
            ctx.drawTextLayout(*layout.floated, {width - kPadding - layout.floated->size().width, y});
        ctx.restoreGState();
        y += layout.height + block.spaceAfter;
    }
}

} // namespace vigil
