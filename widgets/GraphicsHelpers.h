#pragma once

// Drawing helpers that give the application its drawn look: rounded
// rectangle paths, cropped and framed photo thumbnails at the screen's
// resolution (drawn by gfx's picture framing, which the model also uses
// without the widget kit), and the masks that round the screen's corners.
// Nothing here keeps state; the image functions draw only into bitmaps of
// their own and may be called from any thread.

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"

namespace morvaines {

class GraphicsHelpers {
public:
    GraphicsHelpers() = delete;

    // Adds one closed rounded-rectangle subpath to the context's current
    // path; the corners are quarter ellipses `width` across and `height`
    // down. A zero radius adds the plain rectangle.
    static void addRoundedRectToPath(gfx::Context& context, const gfx::Rect& rect, double width,
                                     double height);

    // The image filling `size` points (aspect fill, centred, upright whatever
    // its orientation) with rounded corners, at the main screen's scale.
    static gfx::ImagePtr croppedImage(const gfx::ImagePtr& image, gfx::Size size, double cornerRadius);

    // A size x size point thumbnail of the photo: rounded corners, a 1-point
    // border in the frame colour, a white backing shape with a soft shadow
    // and a faint inner shadow along the top and sides.
    static gfx::ImagePtr framedImage(const gfx::ImagePtr& image, int size, double cornerRadius,
                                     const gfx::Color& frameColor);

    // 50 x 6 point stretchable images, black only in the two top (bottom)
    // corners outside a 6-point rounding.
    static gfx::ImagePtr topOfScreenMaskStretchableImage();
    static gfx::ImagePtr bottomOfScreenMaskStretchableImage();
};

} // namespace morvaines
