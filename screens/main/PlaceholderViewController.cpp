#include "screens/main/PlaceholderViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewSection.h"

namespace morvaines {

namespace {

constexpr double kMargin = 24;
constexpr double kButtonHeight = 44;
constexpr double kButtonGap = 12;

} // namespace

PlaceholderViewController::PlaceholderViewController(std::string title, std::string heading,
                                                     std::string explanation, std::vector<Action> actions)
    : heading_(std::move(heading)), explanation_(std::move(explanation)), actions_(std::move(actions)) {
    setTitle(std::move(title));
}

void PlaceholderViewController::loadView() {
    auto view = std::make_shared<ui::View>(ui::Screen::main().applicationFrame());
    view->setBackgroundColor(GroupedTableView::kBackgroundColor);
    view->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    setView(view);
}

void PlaceholderViewController::viewDidLoad() {
    auto view = this->view();
    const double width = view->bounds().width() - 2 * kMargin;
    const double stackHeight = 120 + static_cast<double>(actions_.size()) * (kButtonHeight + kButtonGap);
    double y = std::max(kMargin, (view->bounds().height() - stackHeight) / 2);
    const unsigned floating = ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin |
                              ui::Autoresizing::FlexibleBottomMargin;

    auto heading = std::make_shared<ui::Label>(gfx::Rect(kMargin, y, width, 30));
    heading->setText(heading_);
    heading->setFont(gfx::Font("PTSans-Bold", 22));
    heading->setTextColor(kGroupedTableTextColor);
    heading->setShadowColor(gfx::Color::white(1, 0.5));
    heading->setShadowOffset(gfx::Size(0, 1));
    heading->setTextAlignment(ui::TextAlignment::Center);
    heading->setBackgroundColor(gfx::Color::clear());
    heading->setAutoresizingMask(floating);
    view->addSubview(heading);
    y += 38;

    auto text = std::make_shared<ui::Label>(gfx::Rect(kMargin, y, width, 80));
    text->setText(explanation_);
    text->setFont(gfx::Font("PTSans-Regular", 15));
    text->setTextColor(kGroupedTableTextColor);
    text->setShadowColor(gfx::Color::white(1, 0.5));
    text->setShadowOffset(gfx::Size(0, 1));
    text->setTextAlignment(ui::TextAlignment::Center);
    text->setNumberOfLines(0);
    text->setBackgroundColor(gfx::Color::clear());
    text->setAutoresizingMask(floating);
    view->addSubview(text);
    y += 80 + kButtonGap;

    for (const Action& action : actions_) {
        auto button = std::make_shared<ui::Button>(gfx::Rect(kMargin, y, width, kButtonHeight));
        button->setTitle(action.title);
        setMorvainesButtonStyle(*button, ButtonStyleWalkthroughDone);
        button->setAutoresizingMask(floating);
        auto run = action.run;
        button->addAction(
            [run](ui::Control&) {
                if (run)
                    run();
            },
            ui::ControlEvent::TouchUpInside);
        view->addSubview(button);
        y += kButtonHeight + kButtonGap;
    }
}

bool PlaceholderViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ||
           o == ui::InterfaceOrientation::Portrait;
}

} // namespace morvaines
