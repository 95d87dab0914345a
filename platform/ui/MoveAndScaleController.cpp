#include "platform/ui/MoveAndScaleController.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/SystemText.h"
#include "platform/ui/Toolbar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ui {

namespace {

// Half the picture's stored pixels each way, each the mean of the four it
// stands for (premultiplied channels average exactly); the orientation stays.
gfx::ImagePtr halved(const gfx::Image& picture) {
    const int w = picture.pixelWidth() / 2, h = picture.pixelHeight() / 2;
    const int stride = picture.pixelWidth();
    const std::uint32_t* in = picture.pixels();
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* top = in + std::size_t(2 * y) * stride;
        const std::uint32_t* bottom = top + stride;
        std::uint32_t* row = out.data() + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
            std::uint32_t mean = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint32_t sum = 2;
                for (std::uint32_t v : p)
                    sum += (v >> shift) & 0xff;
                mean |= (sum / 4) << shift;
            }
            row[x] = mean;
        }
    }
    return gfx::Image::create(w, h, std::move(out), 1, picture.orientation(), picture.hasAlpha());
}

// The picture as it is shown: itself, or a copy halved until it is no
// longer than kShownPixels (the crop still counts in the picture's pixels).
gfx::ImagePtr shownCopy(const gfx::ImagePtr& picture) {
    gfx::ImagePtr shown = picture;
    while (std::max(shown->pixelWidth(), shown->pixelHeight()) > MoveAndScaleController::kShownPixels &&
           std::min(shown->pixelWidth(), shown->pixelHeight()) >= 2)
        shown = halved(*shown);
    return shown;
}

} // namespace

MoveAndScaleController::MoveAndScaleController(gfx::ImagePtr picture, ChooseAction choose,
                                               CancelAction cancel)
    : picture_(std::move(picture)), choose_(std::move(choose)), cancel_(std::move(cancel)) {
    setTitle(systemText("Move and Scale"));
}

MoveAndScaleController::~MoveAndScaleController() = default;

std::shared_ptr<ImageCropView> MoveAndScaleController::cropView() {
    view();
    return cropView_;
}

void MoveAndScaleController::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 460));
    root->setBackgroundColor(Color::black());
    root->setAutoresizingMask(Autoresizing::FlexibleSize);
    const Rect b = root->bounds();

    cropView_ = std::make_shared<ImageCropView>(b);
    cropView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    cropView_->setWindowInsets(EdgeInsets(0, 0, Toolbar::kHeight, 0));
    if (picture_)
        cropView_->setPicture(shownCopy(picture_), picture_->orientedPixelSize());
    root->addSubview(cropView_);

    titleLabel_ = std::make_shared<Label>(Rect(0, 0, b.width(), 44));
    titleLabel_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    titleLabel_->setText(title());
    titleLabel_->setFont(look::barFonts().title);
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
    toolbar_->setItems({BarButtonItem::withTitle(systemText("Cancel"), BarButtonItemStyle::Bordered,
                                                 act(&MoveAndScaleController::cancel)),
                        BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace, {}),
                        BarButtonItem::withTitle(systemText("Choose"), BarButtonItemStyle::Done,
                                                 act(&MoveAndScaleController::choose))});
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
