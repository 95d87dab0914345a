#include "tests/support/ui/ViewCounters.h"

namespace testsupport {

ViewCounters::ViewCounters(ui::View& view) : view_(view) {
    view_.addObserver(this);
}

ViewCounters::~ViewCounters() {
    view_.removeObserver(this);
}

} // namespace testsupport
