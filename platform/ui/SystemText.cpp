/*
 * Both functions look the English text up in the System table, passing the English itself as the
 * key and again as the value given alongside it.
 */
#include "platform/ui/SystemText.h"

#include "platform/foundation/Localization.h"

namespace ui {

std::string systemText(std::string_view english) {
    return fnd::localizedString(english, english, kSystemStringsTable);
}

std::string systemFormat(std::string_view english, const fnd::Array& args) {
    return fnd::formatLocalized(english, english, kSystemStringsTable, args);
}

} // namespace ui
