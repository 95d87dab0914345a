#pragma once

// The picker's editing stage: the chosen picture on black under the square
// it will be cut to, titled "Move and Scale", with "Cancel" and "Choose" in
// a bar along the bottom. The picture is moved and scaled in its
// ImageCropView; "Choose" hands on the square chosen.

#include "platform/ui/ImageCropView.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

namespace ui {

class Label;
class Toolbar;

class MoveAndScaleController : public ViewController {
public:
    using ChooseAction = std::function<void(const Rect& cropRect)>;
    using CancelAction = std::function<void()>;

    // `picture` as decoded; a large one is shown through a smaller copy.
    MoveAndScaleController(gfx::ImagePtr picture, ChooseAction choose, CancelAction cancel);
    ~MoveAndScaleController() override;

    // The longest side of the copy shown of a large picture (at least half
    // this), in pixels.
    static constexpr double kShownPixels = 2048;

    const gfx::ImagePtr& picture() const { return picture_; }
    std::shared_ptr<ImageCropView> cropView();
    const std::shared_ptr<Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    // What the bar's buttons do.
    void choose();
    void cancel();

    void loadView() override;
    std::string className() const override { return "MoveAndScaleController"; }

private:
    gfx::ImagePtr picture_;
    ChooseAction choose_;
    CancelAction cancel_;
    std::shared_ptr<ImageCropView> cropView_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Toolbar> toolbar_;
};

} // namespace ui
