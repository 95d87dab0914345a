#include "screens/event/PhotoViewController.h"

#include "analytics/Tallyo.h"
#include "platform/device/Device.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace morvaines {

namespace {

std::function<std::shared_ptr<ui::View>()>& viewBehindProvider() {
    static std::function<std::shared_ptr<ui::View>()> provider;
    return provider;
}

std::shared_ptr<ui::Window> applicationWindow() {
    auto delegate = ui::Application::shared().delegate();
    return delegate ? delegate->window() : nullptr;
}

// The viewer's view: a mouse wheel over it zooms as a pinch does.
class PhotoView : public ui::View {
public:
    std::function<void(double factor)> zoomBy;
    bool scrollWheel(const ui::Point& delta, const ui::Point&) override {
        if (!zoomBy || delta.y == 0) {
            return false;
        }
        zoomBy(delta.y > 0 ? 1 / 1.1 : 1.1);
        return true;
    }
    std::string className() const override { return "PhotoView"; }
};

} // namespace

void PhotoViewController::setViewBehindProvider(std::function<std::shared_ptr<ui::View>()> provider) {
    viewBehindProvider() = std::move(provider);
}

PhotoViewController::PhotoViewController() {
    setContentSizeForViewInPopover(gfx::Size(320, 460));
}

bool PhotoViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return dev::isPad() || o == ui::InterfaceOrientation::Portrait;
}

void PhotoViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<PhotoViewController>(weak.lock()); };

    auto photoView = std::make_shared<PhotoView>();
    photoView->setFrame(view()->frame());
    photoView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    photoView->zoomBy = [self](double factor) {
        if (auto viewer = self()) {
            viewer->zoom_ = std::clamp(viewer->zoom_ * factor, 1.0, kMaximumZoom);
            viewer->applyZoom();
        }
    };
    setView(photoView);
    photoView->setBackgroundColor(gfx::Color::black());

    imageView_ = std::make_shared<ui::ImageView>(photoView->bounds());
    imageView_->setImage(image_);
    imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    photoView->addSubview(imageView_);

    doneButton_ = std::make_shared<ui::Button>(photoView->frame(), ui::ButtonType::Custom);
    doneButton_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    doneButton_->addAction(
        [self](ui::Control&) {
            if (auto viewer = self()) {
                viewer->done();
            }
        },
        ui::ControlEvent::TouchUpInside);
    photoView->addSubview(doneButton_);

    auto pinch = std::make_shared<ui::PinchGestureRecognizer>([self](ui::GestureRecognizer& g) {
        if (auto viewer = self()) {
            viewer->pinched(static_cast<ui::PinchGestureRecognizer&>(g));
        }
    });
    auto pan = std::make_shared<ui::PanGestureRecognizer>([self](ui::GestureRecognizer& g) {
        if (auto viewer = self()) {
            viewer->panned(static_cast<ui::PanGestureRecognizer&>(g));
        }
    });
    photoView->addGestureRecognizer(pinch);
    photoView->addGestureRecognizer(pan);
}

void PhotoViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    analytics::Tallyo::logEvent("PhotoViewController_Load");
    imageView_->setTransform(gfx::AffineTransform::scaling(kStartScale, kStartScale));
    const gfx::Size picture = image_ ? image_->size() : gfx::Size();
    const gfx::Size room = view()->bounds().size;
    const bool small = picture.width <= room.width && picture.height <= room.height;
    imageView_->setContentMode(dev::isPad() && small ? ui::ContentMode::Center
                                                     : ui::ContentMode::ScaleAspectFit);
}

void PhotoViewController::applyZoom() {
    if (zoom_ <= 1) {
        offset_ = {};
    }
    // A zoomed picture moves no further than its edges.
    const gfx::Size room = view()->bounds().size;
    const double maxX = room.width * (zoom_ - 1) / 2, maxY = room.height * (zoom_ - 1) / 2;
    offset_ = {std::clamp(offset_.x, -maxX, maxX), std::clamp(offset_.y, -maxY, maxY)};
    imageView_->setTransform(gfx::AffineTransform::translation(offset_.x, offset_.y).scaled(zoom_, zoom_));
}

void PhotoViewController::pinched(ui::PinchGestureRecognizer& pinch) {
    if (pinch.state() == ui::GestureRecognizerState::Began) {
        pinchStartZoom_ = zoom_;
    }
    zoom_ = std::clamp(pinchStartZoom_ * pinch.scale(), 1.0, kMaximumZoom);
    applyZoom();
}

void PhotoViewController::panned(ui::PanGestureRecognizer& pan) {
    if (pan.state() == ui::GestureRecognizerState::Began) {
        panStartOffset_ = offset_;
    }
    const ui::Point moved = pan.translationInView(view().get());
    offset_ = panStartOffset_ + moved;
    applyZoom();
}

void PhotoViewController::showInViewController(const std::shared_ptr<ui::ViewController>& controller,
                                               std::function<void()> completed) {
    if (!controller) {
        return;
    }
    setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    ui::Application::shared().setStatusBarHidden(true, ui::StatusBarAnimation::Fade);
    controller->presentViewController(shared_from_this(), true);
    displayController_ = controller;
    auto self = std::static_pointer_cast<PhotoViewController>(shared_from_this());
    ui::animate(
        kZoomDuration,
        [&] {
            if (dev::isPad()) {
                imageView_->setTransform(gfx::AffineTransform::scaling(0.8333333, 0.8333333));
                if (auto window = applicationWindow()) {
                    window->setTransform(gfx::AffineTransform::scaling(1.2, 1.2));
                }
            } else {
                if (auto behind = viewBehindProvider() ? viewBehindProvider()() : nullptr) {
                    behind->setHidden(true);
                }
                imageView_->setTransform(gfx::AffineTransform::identity());
                controller->view()->setTransform(gfx::AffineTransform::scaling(1.2, 1.2));
            }
        },
        [completed = std::move(completed)](bool) {
            if (completed) {
                completed();
            }
        });
}

void PhotoViewController::done() {
    auto self = std::static_pointer_cast<PhotoViewController>(shared_from_this());
    ui::Application::shared().setStatusBarHidden(false, ui::StatusBarAnimation::Fade);
    if (auto d = delegate_.lock()) {
        d->photoViewControllerDone(*this);
    }
    auto presenter = displayController_;
    zoom_ = 1;
    offset_ = {};
    ui::animate(
        kZoomDuration,
        [&] {
            if (dev::isPad()) {
                if (auto window = applicationWindow()) {
                    window->setTransform(gfx::AffineTransform::identity());
                }
            } else {
                imageView_->setTransform(gfx::AffineTransform::scaling(kStartScale, kStartScale));
                if (presenter) {
                    presenter->view()->setTransform(gfx::AffineTransform::identity());
                }
            }
        },
        [](bool) {
            // What the phone hid behind the viewer comes back once it is gone.
            if (auto behind = !dev::isPad() && viewBehindProvider() ? viewBehindProvider()() : nullptr) {
                behind->setHidden(false);
            }
        });
    if (presenter) {
        presenter->dismissViewController(true);
    }
    displayController_.reset();
}

} // namespace morvaines
