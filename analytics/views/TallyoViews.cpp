// What the analytics client knows of the views: page views counted by the
// navigation stacks and tab bars it is given, and whether a view can be seen. Apart from
// the client's core so that what only logs events links no view code.

#include "analytics/Tallyo.h"
#include "analytics/TallyoUtil.h"
#include "analytics/views/TallyoPageViewDelegate.h"
#include "platform/ui/Window.h"

namespace analytics {

void Tallyo::logAllPageViews(const std::shared_ptr<ui::ViewController>& controller) {
    TallyoUtil::guarded([&] { TallyoPageViewDelegate::createDelegateOnTarget(controller); });
}

bool TallyoUtil::viewIsVisible(const ui::View& view) {
    bool visible = false;
    guarded([&] {
        const auto window = view.window();
        if (!window || window != ui::Window::keyWindow() || view.isHidden())
            return;
        const gfx::Rect inWindow = view.convertRectToView(view.bounds(), window.get());
        const double cx = inWindow.x() + inWindow.width() / 2, cy = inWindow.y() + inWindow.height() / 2;
        const gfx::Rect area = window->bounds();
        visible = cx >= area.x() && cx <= area.x() + area.width() && cy >= area.y() &&
                  cy <= area.y() + area.height();
    });
    return visible;
}

} // namespace analytics
