#pragma once

// The drawn pictures of the widget kit, loaded by the names the widgets use
// ("Button_Settings.png", "GroupedTableViewCell_Disclosure.png" ...) from the
// bundle's images/widgets folder at the main screen's scale.

#include "platform/graphics/Image.h"

#include <string>

namespace morvaines {

// Null when the bundle has no picture of that name.
gfx::ImagePtr widgetImage(const std::string& name);

} // namespace morvaines
