#pragma once

// The help pages' text: headings and paragraphs as labels 290 points wide at
// x 15, in the settings' text colour with a faint white shadow, over the
// help pages' light background; and the header of a help page of one topic:
// its title in bold, its text 20 points below, 10 points to spare.

#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>

namespace ui {
class Label;
class View;
} // namespace ui

namespace morvaines {

// The table's background behind the help pages' text.
extern const gfx::Color kSettingsHelpBackgroundColor;

// A clear, left-aligned label of `lines` lines (0: any number).
std::shared_ptr<ui::Label> settingsHelpLabel(const std::string& text, const char* font, double size,
                                             int lines);
// Sizes the label to what it needs within 290 points by `maximumHeight`,
// places it at (15, y) in `header` and answers its bottom.
double placeSettingsHelpLabel(ui::View& header, const std::shared_ptr<ui::Label>& label, double y,
                              double maximumHeight);
// A clear header view `width` wide (growing with the table), for the labels.
std::shared_ptr<ui::View> makeSettingsHelpHeaderView(double width);
// The header of one topic: `subject` in bold 18 at y 20, `content` in 16,
// 20 points below it, the view ending 10 points under the content.
std::shared_ptr<ui::View> makeSettingsHelpTopicHeader(double width, const std::string& subject,
                                                      const std::string& content);

} // namespace morvaines
