/*
 * Edits a default message as two table sections, an email subject in a single-line text field and
 * a body in a text view with a placeholder. Both editors are made once, when their cell is first
 * asked for, and then kept on the page, so a rebuilt or reused cell shows the same editor and
 * keeps what was typed. Save ends editing, trims both texts and hands them to the delegate. Cancel
 * only tells the delegate. The page never dismisses itself, so without a delegate neither button
 * has any effect.
 */
#include "screens/settings/SettingsDefaultMessageViewController.h"

#include "platform/device/Device.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/PlaceholderTextView.h"

namespace morvaines {

namespace {

const gfx::Font& editorFont() {
    // A single static font is built once and shared by the subject field and the body view.
    static const gfx::Font font("PTSans-Regular", 17);
    return font;
}

} // namespace

SettingsDefaultMessageViewController::SettingsDefaultMessageViewController(
    std::shared_ptr<const SettingsServices> services, std::optional<std::string> text,
    std::optional<std::string> subject)
    : SettingsPage(std::move(services), 460), initialText_(std::move(text)),
      initialSubject_(std::move(subject)) {}

void SettingsDefaultMessageViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    tableView()->setRowHeight(44);
    setNavigationBarTitle(*this, title());
    navigationItem().setRightBarButtonItem(
        morvainesBarButtonItem(fnd::localizedString("Save", "Save"),
                               dev::isPad() ? ButtonStylePopoverDoneButtonItem
                                            : ButtonStyleDarkDoneButtonItem,
                               action(&SettingsDefaultMessageViewController::savePressed)),
        false);
    navigationItem().setLeftBarButtonItem(
        morvainesBarButtonItem(fnd::localizedString("Cancel", "Cancel"), ButtonStyleButtonItem,
                               action(&SettingsDefaultMessageViewController::cancelPressed)),
        true);
}

void SettingsDefaultMessageViewController::savePressed() {
    // Ending editing first makes sure the text still being typed is in the editor before it is
    // read.
    if (auto table = tableView())
        findAndResignFirstResponder(*table);
    // An editor that was never built, because its row was never shown, falls back to the initial
    // value. An absent initial value becomes "", so the delegate always gets two strings, trimmed
    // of whitespace and newlines at both ends.
    const std::string text = textField_ ? fnd::trimWhitespaceAndNewlines(textField_->text())
                                        : fnd::trimWhitespaceAndNewlines(initialText_.value_or(""));
    const std::string subject = subjectField_ ? fnd::trimWhitespaceAndNewlines(subjectField_->text())
                                              : fnd::trimWhitespaceAndNewlines(initialSubject_.value_or(""));
    if (auto d = delegate())
        d->settingsDefaultMessageViewController(*this, text, subject);
}

void SettingsDefaultMessageViewController::cancelPressed() {
    if (auto d = delegate())
        d->settingsDefaultMessageViewControllerDidCancel(*this);
}

bool SettingsDefaultMessageViewController::textFieldShouldReturn(ui::TextField&) {
    // Pressing Return in the subject field saves the whole page, body included.
    savePressed();
    return true;
}

std::optional<double> SettingsDefaultMessageViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                    const ui::IndexPath& ip) {
    // Any section other than the subject, which means the body, gets the 100-point row.
    return ip.section == kSubjectSection ? 44 : 100;
}

std::optional<std::string> SettingsDefaultMessageViewController::titleForHeaderInSection(ui::TableView&,
                                                                                         int section) {
    if (section == kSubjectSection)
        return fnd::localizedString("Settings_General_MessageSubjectSectionTitle", "Email Subject");
    if (section == kBodySection)
        return fnd::localizedString("Settings_General_MessageBodySectionTitle", "Message");
    return std::nullopt;
}

std::optional<std::string> SettingsDefaultMessageViewController::titleForFooterInSection(ui::TableView&,
                                                                                         int section) {
    if (section == kBodySection)
        return fnd::localizedString(
            "Settings_General_MessageBodySectionHelp",
            "The message will be used for the email body and for the text in messages.");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell>
SettingsDefaultMessageViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto self = shared_from_this();
    // The subject cell is made anew each time and never dequeued. The one kept field is moved into
    // the new cell's content view.
    if (ip.section == kSubjectSection) {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
        const gfx::Rect bounds = cell->bounds();
        if (!subjectField_) {
            subjectField_ =
                std::make_shared<ui::TextField>(gfx::Rect(11, 0, bounds.width() - 15, bounds.height()));
            subjectField_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
            subjectField_->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
            subjectField_->setTextColor(kSettingsTextColor);
            subjectField_->setText(initialSubject_.value_or(""));
            subjectField_->setPlaceholder(
                fnd::localizedString("Settings_General_MessageSubjectPlaceholder", "Subject"));
            subjectField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
            subjectField_->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(self));
            subjectField_->setFont(editorFont());
        }
        cell->contentView()->addSubview(subjectField_);
        return cell;
    }
    auto cell =
        std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCell(kBodyCellIdentifier));
    // A reused body cell already holds the text view, so it is added only to a freshly made cell.
    if (!cell) {
        cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1, kBodyCellIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        if (!textField_) {
            // The text view is sized to the content view inset by 3 points on each side.
            textField_ = std::make_shared<PlaceholderTextView>(cell->contentView()->bounds().insetBy(3, 3));
            textField_->setDelegate(std::dynamic_pointer_cast<ui::TextViewDelegate>(self));
            textField_->setBackgroundColor(gfx::Color::clear());
            textField_->setTextColor(kSettingsTextColor);
            textField_->setPlaceholder(
                fnd::localizedString("Settings_General_MessageBodyPlaceholder", "Message/Email Body"));
            // The placeholder uses the settings text colour at 35% alpha, so it stands apart from
            // typed text.
            textField_->setPlaceholderColor(kSettingsTextColor.withAlpha(0.35));
            textField_->setTag(kBodyTag);
            textField_->setFont(editorFont());
            textField_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
            textField_->setText(initialText_.value_or(""));
        }
        cell->contentView()->addSubview(textField_);
    }
    return cell;
}

} // namespace morvaines
