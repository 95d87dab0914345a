#include "crashreport/client/STWebTableViewCell.h"

#include "platform/device/Device.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/Label.h"

#include <cmath>

namespace vigil {

STWebTableViewCell::STWebTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

STWebTableViewCell::~STWebTableViewCell() {
    if (webView_)
        webView_->setDelegate({});
}

void STWebTableViewCell::setWebViewContent(std::string content) {
    webViewContent_ = std::move(content);
    setAccessibilityLabel(plainText(parseHTMLText(webViewContent_)));
}

std::string STWebTableViewCell::pageForContent(const std::string& content, const std::string& viewportWidth) {
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style type=\"text/css\">"
           "body { font: 13px 'Helvetica Neue', Helvetica; word-wrap:break-word; padding:8px;} p {margin:0;} "
           "ul {padding-left: 18px;}</style><meta name=\"viewport\" content=\"user-scalable=no width=" +
           viewportWidth + "\" /></head><body>" + content + "</body></html>";
}

void STWebTableViewCell::addWebView() {
    if (webViewContent_.empty())
        return;
    const ui::Rect frame(0, 0, bounds().width(), bounds().height());
    if (!webView_) {
        webView_ = std::make_shared<STHTMLView>(frame);
        webView_->setHidden(true);
        webView_->setBackgroundColor(cellBackgroundColor_);
        webView_->setOpaque(false);
        webView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        webView_->setDelegate(std::static_pointer_cast<STWebTableViewCell>(shared_from_this()));
        contentView()->addSubview(webView_);
    } else {
        webView_->setFrame(frame);
    }
    const std::string viewport = dev::Device::current().userInterfaceIdiom() == dev::UserInterfaceIdiom::Pad
                                     ? fnd::formatString("%.0f", {fnd::Value(bounds().width())})
                                     : std::string("device-width");
    webView_->loadHTMLString(pageForContent(webViewContent_, viewport));
}

bool STWebTableViewCell::shouldStartLoad(STHTMLView&, ui::WebViewNavigationType type) {
    return type == ui::WebViewNavigationType::Other;
}

void STWebTableViewCell::showWebView() {
    if (!webView_)
        return;
    webView_->setHidden(false);
    textLabel()->setText("");
    setNeedsDisplay();
}

void STWebTableViewCell::htmlViewDidFinishLoad(STHTMLView& view) {
    if (webViewContent_.empty() || &view != webView_.get())
        return;
    showWebView();
    ui::Rect frame = view.frame();
    frame.size.height = 1;
    view.setFrame(frame);
    const ui::Size fitting = view.sizeThatFits(frame.size);
    frame.size = fitting;
    view.setFrame(frame);
    const ui::Size measured(fitting.width, std::round(view.contentHeight(fitting.width)));
    if (measured == webViewSize_)
        return;
    webViewSize_ = measured;
    if (sizeObserver_)
        sizeObserver_(*this);
}

void STWebTableViewCell::boundsSizeDidChange(const ui::Size& oldSize) {
    ui::TableViewCell::boundsSizeDidChange(oldSize);
    if (bounds().size != oldSize)
        addWebView();
}

void STWebTableViewCell::removeWebView() {
    if (!webView_)
        return;
    webView_->setDelegate({});
    webView_->resignFirstResponder();
    webView_->removeFromSuperview();
    webView_.reset();
    setNeedsDisplay();
}

void STWebTableViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    removeWebView();
    webViewContent_.clear();
}

} // namespace vigil
