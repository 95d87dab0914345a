#pragma once

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kinlink {

class KLURLConnection;

enum ProfilePictureCropping : int {
    ProfilePictureCroppingSquare = 0,
    ProfilePictureCroppingNatural = 1,
};

// The Graph profile picture of a user or page, at a size that fits the
// view on the current screen, or a placeholder while no profile is set.
// Pictures are asked for only for ids of letters, digits and underscores
// (any other id shows the placeholder); an answer is taken only when its
// body and its pixel size stay within the bounds below, and a failed or
// refused download keeps the picture shown before.
class KLProfilePictureView : public ui::View {
public:
    static constexpr std::size_t kMaximumPictureBytes = 2 * 1024 * 1024;
    static constexpr int kMaximumPicturePixels = 2048; // on either side

    KLProfilePictureView();
    explicit KLProfilePictureView(const ui::Rect& frame);
    static std::shared_ptr<KLProfilePictureView> create(std::optional<std::string> profileID,
                                                        ProfilePictureCropping cropping);
    ~KLProfilePictureView() override;

    const std::optional<std::string>& profileID() const { return profileID_; }
    // A different id refreshes with force.
    void setProfileID(std::optional<std::string> profileID);
    ProfilePictureCropping pictureCropping() const { return pictureCropping_; }
    void setPictureCropping(ProfilePictureCropping cropping);
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    // The picture query for the current width and screen scale.
    std::string imageQueryParamString() const;
    // Asks for the picture again when the query changed, or always with force.
    void refreshImage(bool force);
    void ensureImageViewContentMode();
    // Whether a download is in flight.
    bool isLoading() const { return static_cast<bool>(connection_); }

    // Letters, digits and underscores only (at most 128 of them).
    static bool isValidProfileID(std::string_view profileID);
    // The pixel size a PNG, JPEG or GIF header declares; nullopt when it
    // names none.
    struct PixelSize {
        int width = 0;
        int height = 0;
    };
    static std::optional<PixelSize> declaredPixelSize(const std::vector<std::uint8_t>& data);

    void layoutSubviews() override;
    std::string className() const override { return "KLProfilePictureView"; }

private:
    void build();
    void showPlaceholder();

    std::optional<std::string> profileID_;
    ProfilePictureCropping pictureCropping_ = ProfilePictureCroppingSquare;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<KLURLConnection> connection_;
    std::optional<std::string> previousImageQueryParamString_;
};

} // namespace kinlink
