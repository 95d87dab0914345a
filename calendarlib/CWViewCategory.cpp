#include "calendarlib/CWViewCategory.h"

#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"

#include <limits>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace cw {

std::uint32_t randomIndexBelow(std::size_t count) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return count == 0 ? 0 : static_cast<std::uint32_t>(generator() % count);
}

void scrollToTop(ui::ScrollView& view) {
    view.setContentOffset(gfx::Point(0, 0), false);
}

std::shared_ptr<ui::ImageView> imageViewWithImageNamed(const std::string& name) {
    return std::make_shared<ui::ImageView>(gfx::Image::named(name, dev::Screen::main().scale()));
}

std::shared_ptr<ui::ImageView> imageViewWithFrame(const gfx::Rect& frame) {
    return std::make_shared<ui::ImageView>(frame);
}

std::shared_ptr<ui::Button> buttonWithFrame(const gfx::Rect& frame, const std::string& title,
                                            gfx::ImagePtr backgroundImage,
                                            gfx::ImagePtr highlightedBackgroundImage) {
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
    if (!title.empty()) {
        button->setTitle(title, ui::ControlState::Normal);
    }
    button->setBackgroundImage(std::move(backgroundImage), ui::ControlState::Normal);
    button->setBackgroundImage(std::move(highlightedBackgroundImage), ui::ControlState::Highlighted);
    return button;
}

std::shared_ptr<ui::Button> buttonWithFrame(const gfx::Rect& frame, gfx::ImagePtr image,
                                            gfx::ImagePtr highlightedImage) {
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
    button->setImage(std::move(image), ui::ControlState::Normal);
    button->setImage(std::move(highlightedImage), ui::ControlState::Highlighted);
    return button;
}

std::shared_ptr<ui::BarButtonItem> barButtonItemWithImage(gfx::ImagePtr image, gfx::ImagePtr highlightedImage,
                                                          std::function<void()> action) {
    const gfx::Size size = image ? image->size() : gfx::Size();
    auto button =
        buttonWithFrame(gfx::Rect(gfx::Point(0, 0), size), std::move(image), std::move(highlightedImage));
    if (action) {
        button->addAction([action](ui::Control&) { action(); }, ui::ControlEvent::TouchUpInside);
    }
    auto item = ui::BarButtonItem::withCustomView(button);
    if (action) {
        item->setAction([action](ui::BarButtonItem&) { action(); });
    }
    return item;
}

// --- JSON --------------------------------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaximumDepth = 512;

// Builds values from the reader's events with an explicit stack (no recursion).
class ValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
public:
    bool Null() { return add(fnd::Value()); }
    bool Bool(bool b) { return add(fnd::Value(b)); }
    bool Int(int i) { return add(fnd::Value(i)); }
    bool Uint(unsigned u) { return add(fnd::Value(u)); }
    bool Int64(std::int64_t i) { return add(fnd::Value(static_cast<long long>(i))); }
    bool Uint64(std::uint64_t u) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return add(fnd::Value(static_cast<double>(u)));
        }
        return add(fnd::Value(static_cast<long long>(u)));
    }
    bool Double(double d) { return add(fnd::Value(d)); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return add(fnd::Value(std::string(s, n))); }
    bool StartObject() { return open(fnd::Value(fnd::Dictionary())); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        stack_.back().key.assign(s, n);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(fnd::Value(fnd::Array())); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    fnd::Value take() { return std::move(root_); }
    bool tooDeep() const { return tooDeep_; }

private:
    struct Frame {
        fnd::Value container;
        std::string key;
    };

    bool add(fnd::Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Frame& top = stack_.back();
        if (top.container.isArray()) {
            top.container.mutableArray().push_back(std::move(v));
        } else {
            top.container.mutableDictionary().set(top.key, std::move(v));
        }
        return true;
    }
    bool open(fnd::Value container) {
        if (stack_.size() >= kMaximumDepth) {
            tooDeep_ = true;
            return false;
        }
        stack_.push_back({std::move(container), {}});
        return true;
    }
    bool close() {
        fnd::Value done = std::move(stack_.back().container);
        stack_.pop_back();
        return add(std::move(done));
    }

    std::vector<Frame> stack_;
    fnd::Value root_;
    bool tooDeep_ = false;
};

fnd::Error jsonError(const std::string& reason, std::size_t offset) {
    return fnd::Error(kCWJSONErrorDomain, kCWJSONReadingCorruptError,
                      "The data couldn't be read because it isn't in the correct format: " + reason +
                          " (at byte " + std::to_string(offset) + ")");
}

} // namespace

fnd::Result<fnd::Value> parseJSON(const fnd::Data& data, unsigned options) {
    ValueBuilder builder;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(reinterpret_cast<const char*>(data.data()), data.size());
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
    if (!result) {
        return jsonError(builder.tooDeep() ? "nested too deep" : rapidjson::GetParseError_En(result.Code()),
                         result.Offset());
    }
    fnd::Value value = builder.take();
    if (!(options & CWJSONReadingAllowFragments) && !value.isArray() && !value.isDictionary()) {
        return jsonError("the text is not an array or an object", 0);
    }
    return value;
}

void processJSONDataInBackground(const std::shared_ptr<ui::ViewController>& controller, fnd::Data data,
                                 CWJSONCallback callback, CWJSONBackgroundProcessor background,
                                 CWJSONErrorHandler onError, unsigned readingOptions) {
    // An init-capture: a copy that can be moved on (a plain capture of the const reference would be const).
    fnd::DispatchQueue::global()->async([controller = controller, data = std::move(data),
                                         callback = std::move(callback), background = std::move(background),
                                         onError = std::move(onError), readingOptions]() mutable {
        fnd::Result<fnd::Value> parsed = parseJSON(data, readingOptions);
        if (!parsed) {
            if (onError) {
                onError(*controller, parsed.error());
            }
            // The controller is let go of on the main thread, where its views live.
            fnd::DispatchQueue::main()->async([controller = std::move(controller)] {});
            return;
        }
        fnd::Value object = std::move(parsed).value();
        if (background) {
            object = background(*controller, std::move(object));
        }
        fnd::DispatchQueue::main()->async(
            [controller = std::move(controller), callback = std::move(callback), object = std::move(object)] {
                if (callback) {
                    callback(*controller, object);
                }
            });
    });
}

} // namespace cw
