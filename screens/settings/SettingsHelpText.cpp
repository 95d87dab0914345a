#include "screens/settings/SettingsHelpText.h"

#include "platform/ui/Label.h"
#include "screens/settings/SettingsPage.h"

namespace morvaines {

namespace {

constexpr double kHelpTextX = 15;
constexpr double kHelpTextWidth = 290;

} // namespace

const gfx::Color kSettingsHelpBackgroundColor = gfx::Color::fromRGBA255(237, 242, 244);

std::shared_ptr<ui::Label> settingsHelpLabel(const std::string& text, const char* font, double size,
                                             int lines) {
    auto label = std::make_shared<ui::Label>();
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Left);
    label->setTextColor(kSettingsTextColor);
    label->setShadowColor(gfx::Color::white(0.1));
    label->setFont(gfx::Font(font, size));
    label->setNumberOfLines(lines);
    label->setText(text);
    return label;
}

double placeSettingsHelpLabel(ui::View& header, const std::shared_ptr<ui::Label>& label, double y,
                              double maximumHeight) {
    const gfx::Size size = label->sizeThatFits(gfx::Size(kHelpTextWidth, maximumHeight));
    label->setFrame(gfx::Rect(kHelpTextX, y, size.width, size.height));
    header.addSubview(label);
    return y + size.height;
}

std::shared_ptr<ui::View> makeSettingsHelpHeaderView(double width) {
    auto header = std::make_shared<ui::View>(gfx::Rect(0, 0, width, 32));
    header->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    header->setAlpha(1);
    header->setContentMode(ui::ContentMode::Redraw);
    header->setBackgroundColor(gfx::Color::clear());
    return header;
}

std::shared_ptr<ui::View> makeSettingsHelpTopicHeader(double width, const std::string& subject,
                                                      const std::string& content) {
    auto header = makeSettingsHelpHeaderView(width);
    const double subjectBottom =
        placeSettingsHelpLabel(*header, settingsHelpLabel(subject, "PTSans-Bold", 18, 0), 20, 500);
    const double contentBottom = placeSettingsHelpLabel(
        *header, settingsHelpLabel(content, "PTSans-Regular", 16, 0), subjectBottom + 20, 1000);
    header->setFrame(gfx::Rect(0, 0, width, contentBottom + 10));
    return header;
}

} // namespace morvaines
