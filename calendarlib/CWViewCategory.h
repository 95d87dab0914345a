#pragma once

// Small helpers of the calendar library on views, controllers and lists, and
// JSON parsing in the background for view controllers.

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace cw {

// --- NSArray(CWCategory) ----------------------------------------------------------------
// The first element; null for an empty list.
template <class T> const T* firstObject(const std::vector<T>& list) {
    return list.empty() ? nullptr : &list.front();
}
// An element at a uniformly random index; null for an empty list.
std::uint32_t randomIndexBelow(std::size_t count);
template <class T> const T* randomObject(const std::vector<T>& list) {
    return list.empty() ? nullptr : &list[randomIndexBelow(list.size())];
}

// --- UIScrollView(CWCategory) ---------------------------------------------------------------
void scrollToTop(ui::ScrollView& view);

// --- UIImageView(CWCategory) ------------------------------------------------------------------
// The named image of the application's resources at the screen's scale, sized to it.
std::shared_ptr<ui::ImageView> imageViewWithImageNamed(const std::string& name);
std::shared_ptr<ui::ImageView> imageViewWithFrame(const gfx::Rect& frame);

// --- UIButton(CWCategory) -----------------------------------------------------------------------
// Custom-type buttons: a title and backgrounds, or an image, per state.
std::shared_ptr<ui::Button> buttonWithFrame(const gfx::Rect& frame, const std::string& title = {},
                                            gfx::ImagePtr backgroundImage = nullptr,
                                            gfx::ImagePtr highlightedBackgroundImage = nullptr);
std::shared_ptr<ui::Button> buttonWithFrame(const gfx::Rect& frame, gfx::ImagePtr image,
                                            gfx::ImagePtr highlightedImage = nullptr);

// --- UIBarButtonItem(CWCategory) -------------------------------------------------------------------
// An item whose view is an image button of the image's size; a tap on the
// button (touch up inside) and the item's own action both run `action`.
std::shared_ptr<ui::BarButtonItem> barButtonItemWithImage(gfx::ImagePtr image, gfx::ImagePtr highlightedImage,
                                                          std::function<void()> action);

// --- UIViewController(CWCategory): JSON in the background --------------------------------------------
// Reading options (as the platform numbers them). Containers and leaves are
// always values here; fragments lets the text be a bare number, string, ...
enum CWJSONReadingOptions : unsigned {
    CWJSONReadingMutableContainers = 1,
    CWJSONReadingMutableLeaves = 2,
    CWJSONReadingAllowFragments = 4,
};
inline constexpr const char* kCWJSONErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t kCWJSONReadingCorruptError = 3840;

// Parses JSON text (UTF-8) into a value; nested at most 512 deep.
fnd::Result<fnd::Value> parseJSON(const fnd::Data& data, unsigned options);

using CWJSONCallback = std::function<void(ui::ViewController& controller, const fnd::Value& object)>;
// Turns the parsed object into what the callback gets (on the background thread).
using CWJSONBackgroundProcessor =
    std::function<fnd::Value(ui::ViewController& controller, fnd::Value object)>;
using CWJSONErrorHandler = std::function<void(ui::ViewController& controller, const fnd::Error& error)>;

// Parses `data` off the main thread, passes the result through `background`
// when given, and calls `callback` with it on the main thread (without
// waiting). A parse error goes to `onError` on the background thread when
// given and is dropped otherwise. The controller is kept alive until then.
void processJSONDataInBackground(const std::shared_ptr<ui::ViewController>& controller, fnd::Data data,
                                 CWJSONCallback callback, CWJSONBackgroundProcessor background = {},
                                 CWJSONErrorHandler onError = {}, unsigned readingOptions = 0);

} // namespace cw
