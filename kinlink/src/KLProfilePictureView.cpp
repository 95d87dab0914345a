/*
 * Shows a profile picture fetched from the graph service, sized by the view's width in pixels and
 * cropping. A change of id or cropping forces a fetch, while layout fetches only when the query
 * string changes. Each fetch cancels the one before it. A response is shown only if it is
 * successful, its header declares a size within kMaximumPicturePixels a side, and it decodes. Ids
 * that fail the check, and a missing id, show a bundled placeholder.
 */
#include "kinlink/src/KLProfilePictureView.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLURLConnection.h"
#include "kinlink/src/KLUtility.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageResources.h"
#include "platform/net/URL.h"

#include <cmath>

namespace kinlink {

namespace {

// Reads big-endian without bounds checks; callers check the length first. Example: bytes 0x01 0x40
// give 320.
unsigned readBigEndian(const std::vector<std::uint8_t>& d, std::size_t at, int bytes) {
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | d[at + i];
    return value;
}

// Scanning starts after the two-byte start marker, at byte 2.
std::optional<KLProfilePictureView::PixelSize> jpegFrameSize(const std::vector<std::uint8_t>& d) {
    std::size_t at = 2;
    // Each segment needs its marker and two length bytes, so four bytes must remain.
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = d[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers carry no length field and take two bytes each.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const unsigned length = readBigEndian(d, at + 2, 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // A frame header holds its length at +2, precision at +4, height at +5 and width at
            // +7, so nine bytes must be present.
            if (at + 9 > d.size())
                return std::nullopt;
            return KLProfilePictureView::PixelSize{static_cast<int>(readBigEndian(d, at + 7, 2)),
                                                   static_cast<int>(readBigEndian(d, at + 5, 2))};
        }
        // A length below 2 would not move the scan forward.
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace

KLProfilePictureView::KLProfilePictureView() : ui::View() {
    build();
}

KLProfilePictureView::KLProfilePictureView(const ui::Rect& frame) : ui::View(frame) {
    build();
}

KLProfilePictureView::~KLProfilePictureView() {
    // Cancelling here means a pending handler for a destroyed view never runs.
    if (std::shared_ptr<KLURLConnection> connection = std::move(connection_))
        connection->cancel();
}

std::shared_ptr<KLProfilePictureView> KLProfilePictureView::create(std::optional<std::string> profileID,
                                                                   ProfilePictureCropping cropping) {
    auto view = std::make_shared<KLProfilePictureView>();
    view->setPictureCropping(cropping);
    view->setProfileID(std::move(profileID));
    return view;
}

void KLProfilePictureView::build() {
    imageView_ = std::make_shared<ui::ImageView>(bounds());
    imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    addSubview(imageView_);
    setClipsToBounds(true);
    setAutoresizesSubviews(true);
}

void KLProfilePictureView::setProfileID(std::optional<std::string> profileID) {
    if (profileID == profileID_)
        return;
    profileID_ = std::move(profileID);
    refreshImage(true);
}

void KLProfilePictureView::setPictureCropping(ProfilePictureCropping cropping) {
    if (cropping == pictureCropping_)
        return;
    pictureCropping_ = cropping;
    refreshImage(true);
}

std::string KLProfilePictureView::imageQueryParamString() const {
    const double scaled = std::floor(bounds().width() * dev::Screen::main().scale());
    // Zero stands in when the width is not positive or too large to fit an int. Example: 40 points
    // at scale 2 gives 80, which is "type=normal" when not square.
    const int size = scaled > 0 && scaled < 1e6 ? static_cast<int>(scaled) : 0;
    if (pictureCropping_ == ProfilePictureCroppingSquare)
        return "width=" + std::to_string(size) + "&height=" + std::to_string(size) +
               "&migration_bundle=" + KLRequest::kMigrationBundle;
    if (size <= 50)
        return "type=small";
    if (size <= 100)
        return "type=normal";
    return "type=large";
}

bool KLProfilePictureView::isValidProfileID(std::string_view profileID) {
    return KLUtility::isPlainGraphID(profileID);
}

std::optional<KLProfilePictureView::PixelSize>
KLProfilePictureView::declaredPixelSize(const std::vector<std::uint8_t>& d) {
    static constexpr std::uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG's IHDR chunk holds its width at 16 and height at 20, so 24 bytes are needed.
    if (d.size() >= 24 && std::equal(std::begin(kPNG), std::end(kPNG), d.begin()) && d[12] == 'I' &&
        d[13] == 'H' && d[14] == 'D' && d[15] == 'R') {
        const unsigned width = readBigEndian(d, 16, 4), height = readBigEndian(d, 20, 4);
        // Values above the int range are refused instead of wrapping to negatives.
        if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
            return std::nullopt;
        return PixelSize{static_cast<int>(width), static_cast<int>(height)};
    }
    if (d.size() >= 10 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F' && d[3] == '8')
        return PixelSize{d[6] | d[7] << 8, d[8] | d[9] << 8};
    if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8)
        return jpegFrameSize(d);
    return std::nullopt;
}

void KLProfilePictureView::showPlaceholder() {
    const std::string name =
        std::string("KinlinkSDKResources.bundle/KLProfilePictureView/images/kl_blank_profile_") +
        (pictureCropping_ == ProfilePictureCroppingSquare ? "square" : "portrait") + ".png";
    imageView_->setImage(gfx::loadImageResource(name, dev::Screen::main().scale()));
}

void KLProfilePictureView::refreshImage(bool force) {
    const std::string query = imageQueryParamString();
    // Layout calls this with force false, so an unchanged query only adjusts the content mode.
    if (!force && previousImageQueryParamString_ == query) {
        ensureImageViewContentMode();
        return;
    }
    if (std::shared_ptr<KLURLConnection> inFlight = std::move(connection_))
        inFlight->cancel();
    if (profileID_ && isValidProfileID(*profileID_)) {
        const std::string address =
            KLConfiguration::current()->graphBaseURL + "/" + *profileID_ + "/picture?" + query;
        std::weak_ptr<KLProfilePictureView> weakSelf =
            std::static_pointer_cast<KLProfilePictureView>(shared_from_this());
        // The handler may run before create() returns (a cached picture).
        struct Load {
            KLURLConnection* started = nullptr;
            bool done = false;
        };
        auto load = std::make_shared<Load>();
        // The handler may run inside KLURLConnection::create. In that case load->started is still
        // null and the connection check is skipped.
        auto handler = [weakSelf, load](KLURLConnection& connection, const std::optional<fnd::Error>& error,
                                        const std::optional<net::URLResponse>& response,
                                        const fnd::Data& data) {
            load->done = true;
            std::shared_ptr<KLProfilePictureView> self = weakSelf.lock();
            if (!self ||
                (error && error->domain == klErrorDomain() && error->code == KLLibraryErrorCancelled))
                return; // a load given up for a newer one, or a view gone
            // A handler from a connection that is no longer current is stale and is dropped.
            if (load->started && self->connection_.get() != &connection) {
                fnd::log(fnd::LogLevel::Warning, "KLConditionalLog: Inconsistent connection state");
                return;
            }
            self->connection_.reset();
            if (error || (response && response->isHTTP() && response->statusCode() / 100 != 2))
                return; // the picture shown before stays
            const std::optional<PixelSize> declared = declaredPixelSize(data);
            // The declared size is checked before decoding, so an oversized picture is never
            // decoded.
            if (!declared || declared->width <= 0 || declared->height <= 0 ||
                declared->width > kMaximumPicturePixels || declared->height > kMaximumPicturePixels) {
                fnd::log(fnd::LogLevel::Warning, "KLProfilePictureView: a picture of no size or over " +
                                                     std::to_string(kMaximumPicturePixels) +
                                                     " pixels a side was not shown");
                return;
            }
            if (fnd::Result<gfx::ImagePtr> image = gfx::Image::decode(data)) {
                self->imageView_->setImage(*image);
                self->ensureImageViewContentMode();
            }
        };
        if (std::optional<net::URL> url = net::URL::parse(address)) {
            std::shared_ptr<KLURLConnection> connection = KLURLConnection::create(
                net::URLRequest(*url), true, kMaximumPictureBytes, std::move(handler));
            load->started = connection.get();
            // When the handler has already run, the finished connection is not kept.
            if (!load->done)
                connection_ = std::move(connection);
        }
    } else {
        if (profileID_)
            fnd::log(fnd::LogLevel::Warning,
                     "KLProfilePictureView: no picture is asked for the id \"" + *profileID_ + "\"");
        showPlaceholder();
        ensureImageViewContentMode();
    }
    // This is recorded even when the address does not parse, so layout does not retry the same
    // query.
    previousImageQueryParamString_ = query;
}

void KLProfilePictureView::ensureImageViewContentMode() {
    const gfx::ImagePtr& image = imageView_->image();
    const ui::Size size = image ? image->size() : ui::Size{0, 0};
    // Example: a 100×100 view with a 50×50 image centres it; a 200×200 image is scaled to fit.
    // With no image the size counts as zero.
    const bool roomy = bounds().width() > size.width && bounds().height() > size.height;
    imageView_->setContentMode(roomy ? ui::ContentMode::Center : ui::ContentMode::ScaleAspectFit);
}

void KLProfilePictureView::layoutSubviews() {
    // Because the query depends on the width, a resize can trigger a new fetch.
    refreshImage(false);
    ui::View::layoutSubviews();
}

} // namespace kinlink
