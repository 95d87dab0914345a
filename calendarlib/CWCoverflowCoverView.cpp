#include "calendarlib/CWCoverflowCoverView.h"

#include <algorithm>

namespace cw {

CWCoverflowCoverView::CWCoverflowCoverView(const gfx::Rect& frame) : CWCoverflowCoverView(frame, true) {}

CWCoverflowCoverView::CWCoverflowCoverView(const gfx::Rect& frame, bool showReflection) : ui::View(frame) {
    setOpaque(false);
    setBackgroundColor(gfx::Color::clear());
    layer()->setAnchorPoint(gfx::Point(0.5, 0.5));

    imageView_ = std::make_shared<ui::ImageView>(bounds());
    addSubview(imageView_);

    if (showReflection) {
        const gfx::Rect below(0, frame.height(), bounds().width(), bounds().height());
        reflected_ = std::make_shared<ui::ImageView>(below);
        reflected_->setTransform(gfx::AffineTransform::scaling(1, -1));
        addSubview(reflected_);

        gradientLayer_ = std::make_shared<ui::GradientLayer>();
        gradientLayer_->setColors({gfx::Color::black(0.5), gfx::Color::black(1.0)});
        gradientLayer_->setStartPoint(gfx::Point(0, 0));
        gradientLayer_->setEndPoint(gfx::Point(0, 0.3));
        gradientLayer_->setFrame(below);
        layer()->addSublayer(gradientLayer_);
    }
}

void CWCoverflowCoverView::setImage(gfx::ImagePtr image) {
    if (!image) {
        imageView_->setFrame(bounds());
        imageView_->setImage(nullptr);
        if (reflected_) {
            const gfx::Rect below(0, frame().height(), bounds().width(), bounds().height());
            reflected_->setImage(nullptr);
            reflected_->setFrame(below);
            gradientLayer_->setFrame(below);
        }
        return;
    }
    const gfx::Size size = image->size();
    const double longer = std::max(size.width, size.height);
    const double k = longer > 0 ? bounds().width() / longer : 0;
    const double w = size.width * k;
    const double h = size.height * k;
    const double y = std::max(baseline_ - h, 0.0);
    imageView_->setFrame(gfx::Rect(0, y, w, h));
    imageView_->setImage(image);
    if (reflected_) {
        const gfx::Rect below(0, y + h, w, h);
        reflected_->setFrame(below);
        gradientLayer_->setFrame(below);
        reflected_->setImage(std::move(image));
    }
}

} // namespace cw
