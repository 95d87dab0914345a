#include "platform/contacts/Labels.h"

#include "platform/foundation/Localization.h"

#include <algorithm>
#include <cctype>

namespace contacts {

namespace {

struct StandardLabel {
    const char* label;
    const char* english;
};

const StandardLabel kStandardLabels[] = {
    {kLabelHome, "home"},
    {kLabelWork, "work"},
    {kLabelOther, "other"},
    {kLabelMobile, "mobile"},
    {kLabelIPhone, "iPhone"},
    {kLabelMain, "main"},
    {kLabelHomeFAX, "home fax"},
    {kLabelWorkFAX, "work fax"},
    {kLabelOtherFAX, "other fax"},
    {kLabelPager, "pager"},
    {kLabelAnniversary, "anniversary"},
    {kLabelHomePage, "home page"},
};

bool has(const std::vector<std::string>& types, std::string_view t) {
    return std::any_of(types.begin(), types.end(), [&](const std::string& v) {
        if (v.size() != t.size())
            return false;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(v[i])) != t[i])
                return false;
        return true;
    });
}

} // namespace

bool isStandardLabel(std::string_view label) {
    return std::any_of(std::begin(kStandardLabels), std::end(kStandardLabels),
                       [&](const StandardLabel& s) { return label == s.label; });
}

std::string localizedLabel(std::string_view label) {
    for (const auto& s : kStandardLabels)
        if (label == s.label)
            return fnd::localizedString(s.label, s.english, kLabelsTable);
    return std::string(label);
}

std::string labelFromTypes(LabelKind kind, const std::vector<std::string>& types) {
    switch (kind) {
    case LabelKind::Phone:
        if (has(types, "IPHONE"))
            return kLabelIPhone;
        if (has(types, "FAX")) {
            if (has(types, "HOME"))
                return kLabelHomeFAX;
            if (has(types, "WORK"))
                return kLabelWorkFAX;
            return kLabelOtherFAX;
        }
        if (has(types, "CELL"))
            return kLabelMobile;
        if (has(types, "MAIN"))
            return kLabelMain;
        if (has(types, "PAGER"))
            return kLabelPager;
        break;
    case LabelKind::Date:
        if (has(types, "ANNIVERSARY"))
            return kLabelAnniversary;
        break;
    default:
        break;
    }
    if (has(types, "HOME"))
        return kLabelHome;
    if (has(types, "WORK"))
        return kLabelWork;
    return kLabelOther;
}

std::vector<std::string> typesForLabel(LabelKind kind, std::string_view label) {
    if (label == kLabelHome)
        return {"HOME"};
    if (label == kLabelWork)
        return {"WORK"};
    if (kind == LabelKind::Phone) {
        if (label == kLabelMobile)
            return {"CELL"};
        if (label == kLabelIPhone)
            return {"IPHONE", "CELL"};
        if (label == kLabelMain)
            return {"MAIN"};
        if (label == kLabelHomeFAX)
            return {"HOME", "FAX"};
        if (label == kLabelWorkFAX)
            return {"WORK", "FAX"};
        if (label == kLabelOtherFAX)
            return {"FAX"};
        if (label == kLabelPager)
            return {"PAGER"};
    }
    if (label == kLabelOther && kind != LabelKind::Date)
        return {"OTHER"};
    return {};
}

} // namespace contacts
