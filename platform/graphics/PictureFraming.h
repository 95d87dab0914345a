#pragma once

// Bitmap helpers behind the application's drawn pictures: rounded-rectangle
// paths, photos cropped to rounded thumbnails, and framed thumbnails. The
// image functions draw only into bitmaps of their own, at the scale they are
// given, keep no state and may be called from any thread; the widget kit's
// GraphicsHelpers calls them at the main screen's scale.

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"

namespace gfx {

// Adds one closed rounded-rectangle subpath to the context's current path;
// the corners are quarter ellipses `width` across and `height` down. A zero
// radius adds the plain rectangle.
void addRoundedRectToPath(Context& context, const Rect& rect, double width, double height);

// The image filling `size` points (aspect fill, centred, upright whatever its
// orientation) with rounded corners, at `scale` pixels per point; null for an
// empty image or size.
ImagePtr croppedImage(const ImagePtr& image, Size size, double cornerRadius, double scale);

// A size x size point thumbnail of the photo at `scale`: rounded corners, a
// 1-point border in the frame colour, a white backing shape with a soft
// shadow and a faint inner shadow along the top and sides.
ImagePtr framedImage(const ImagePtr& image, int size, double cornerRadius, const Color& frameColor,
                     double scale);

} // namespace gfx
