#pragma once

// The phone's number pad: twelve keys in four rows (1 to 9 with their
// letters, then a blank key, 0 and delete), light keys on dark seams with
// the two bottom corner keys darker. A key types its digit (or deletes
// backward) into the editing input when the finger lifts on it. Each key
// goes by its digit, or "Delete", as accessibility label.

#include "platform/ui/Control.h"

#include <memory>
#include <string>

namespace ui {

class NumberPad : public View {
public:
    // The key of each position, row by row (the blank one empty).
    static const char* const kKeys[12];

    explicit NumberPad(const Rect& frame);

    // The key view that types `key` ("0" to "9", "Delete").
    std::shared_ptr<Control> keyNamed(const std::string& key) const;

    void layoutSubviews() override;
    std::string className() const override { return "NumberPad"; }
};

} // namespace ui
