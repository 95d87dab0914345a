#include "platform/ui/MoveAndScaleController.h"

#include "platform/graphics/PictureFraming.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The picture as it is shown: itself, or a copy no longer than kShownPixels.
gfx::ImagePtr shownCopy(const gfx::ImagePtr& picture) {
    const gfx::Size size = picture->orientedPixelSize();
    const double longest = std::max(size.width, size.height);
    if (longest <= MoveAndScaleController::kShownPixels)
        return picture;
    const double f = MoveAndScaleController::kShownPixels / longest;
    return gfx::croppedImage(picture, gfx::Size(std::round(size.width * f), std::round(size.height * f)), 0, 1);
}

} // namespace

MoveAndScaleController::MoveAndScaleController(gfx::ImagePtr picture, ChooseAction choose, CancelAction cancel)
    : picture_(std::move(picture)), choose_(std::move(choose)), cancel_(std::move(cancel)) {
    setTitle("Move and Scale");
}

MoveAndScaleController::~MoveAndScaleController() = default;

std::shared_ptr<ImageCropView> MoveAndScaleController::cropView() {
    view();
    return cropView_;
}

void MoveAndScaleController::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 460));
    root->setBackgroundColor(Color::black());
    root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    const Rect b = root->bounds();

    cropView_ = std::make_shared<ImageCropView>(b);
    cropView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    cropView_->setWindowInsets(EdgeInsets(0, 0, Toolbar::kHeight, 0));
    if (picture_)
        cropView_->setPicture(shownCopy(picture_), picture_->orientedPixelSize());
    root->addSubview(cropView_);

    titleLabel_ = std::make_shared<Label>(Rect(0, 0, b.width(), 44));
    titleLabel_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    titleLabel_->setText(title());
    titleLabel_->setFont(gfx::Font::boldSystem(20));
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setShadowColor(Color::black(0.5));
    titleLabel_->setShadowOffset(Size(0, -1));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setBackgroundColor(std::nullopt);
    titleLabel_->setOpaque(false);
    titleLabel_->setUserInteractionEnabled(false);
    root->addSubview(titleLabel_);

    toolbar_ = std::make_shared<Toolbar>(Rect(0, b.height() - Toolbar::kHeight, b.width(), Toolbar::kHeight));
    toolbar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    toolbar_->setBarStyle(BarStyle::BlackTranslucent);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto act = [weak](void (MoveAndScaleController::*fn)()) {
        return [weak, fn](BarButtonItem&) {
            if (auto self = std::static_pointer_cast<MoveAndScaleController>(weak.lock()))
                ((*self).*fn)();
        };
    };
    toolbar_->setItems({BarButtonItem::withTitle("Cancel", BarButtonItemStyle::Bordered, act(&MoveAndScaleController::cancel)),
                        BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace, {}),
                        BarButtonItem::withTitle("Choose", BarButtonItemStyle::Done, act(&MoveAndScaleController::choose))});
    root->addSubview(toolbar_);
    setView(root);
}

void MoveAndScaleController::choose() {
    auto keep = shared_from_this();
    auto crop = cropView()->crop();
    if (crop && choose_)
        choose_(crop->rect());
}

void MoveAndScaleController::cancel() {
    auto keep = shared_from_this();
    if (cancel_)
        cancel_();
}

} // namespace ui
