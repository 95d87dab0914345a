#pragma once

// The full-screen photo viewer: the picture on black zooms in over the
// screen it was opened from (which grows a little behind it as if left
// behind) and out again on a tap. Two fingers pinch the picture larger or
// smaller, one finger moves a zoomed picture about; a tap anywhere closes.

#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

namespace ui {
class Button;
class ImageView;
class PanGestureRecognizer;
class PinchGestureRecognizer;
} // namespace ui

namespace morvaines {

class PhotoViewController;

class PhotoViewControllerDelegate {
public:
    virtual ~PhotoViewControllerDelegate() = default;
    virtual void photoViewControllerDone(PhotoViewController& viewer) = 0;
};

class PhotoViewController : public ui::ViewController {
public:
    static constexpr double kZoomDuration = 0.35;
    static constexpr double kStartScale = 0.78;
    // How far a pinch can zoom the picture.
    static constexpr double kMaximumZoom = 4;

    PhotoViewController();

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::weak_ptr<PhotoViewControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<PhotoViewControllerDelegate> d) { delegate_ = std::move(d); }
    const gfx::ImagePtr& image() const { return image_; }
    void setImage(gfx::ImagePtr image) { image_ = std::move(image); }
    const std::shared_ptr<ui::ViewController>& displayController() const { return displayController_; }
    // The pinch zoom (1: the picture fits the screen).
    double zoom() const { return zoom_; }

    // Presents the viewer over `controller`; `completed` runs when the zoom-in ends.
    void showInViewController(const std::shared_ptr<ui::ViewController>& controller,
                              std::function<void()> completed);
    void done();

    // What the phone hides behind the viewer while it shows (the sliding
    // container's menu); set by the application.
    static void setViewBehindProvider(std::function<std::shared_ptr<ui::View>()> provider);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "PhotoViewController"; }

private:
    void applyZoom();
    void pinched(ui::PinchGestureRecognizer& pinch);
    void panned(ui::PanGestureRecognizer& pan);

    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Button> doneButton_;
    std::weak_ptr<PhotoViewControllerDelegate> delegate_;
    gfx::ImagePtr image_;
    std::shared_ptr<ui::ViewController> displayController_;
    double zoom_ = 1, pinchStartZoom_ = 1;
    ui::Point offset_, panStartOffset_;
};

} // namespace morvaines
