#include "widgets/MorvainesImageHandling.h"

#include "platform/ui/View.h"

#include <map>
#include <mutex>

namespace morvaines {

namespace {

// The tags by view, keyed by the view's ownership (so a lookup never needs
// the view alive); entries of views gone are swept now and then.
struct Tags {
    std::mutex mutex;
    std::map<std::weak_ptr<const ui::View>, std::string, std::owner_less<>> entries;
    std::size_t sweepAt = 64;

    void sweep() {
        std::erase_if(entries, [](const auto& entry) { return entry.first.expired(); });
        sweepAt = std::max<std::size_t>(64, entries.size() * 2);
    }
};

Tags& tags() {
    static Tags* shared = new Tags;
    return *shared;
}

} // namespace

void setMorvainesOperationID(ui::View& view, std::optional<std::string> operationID) {
    std::weak_ptr<const ui::View> key = view.weak_from_this();
    if (key.expired()) {
        return;
    }
    Tags& t = tags();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (!operationID) {
        t.entries.erase(key);
        return;
    }
    t.entries[key] = std::move(*operationID);
    if (t.entries.size() >= t.sweepAt) {
        t.sweep();
    }
}

std::optional<std::string> morvainesOperationID(const ui::View& view) {
    return morvainesOperationID(view.weak_from_this());
}

std::optional<std::string> morvainesOperationID(const std::weak_ptr<const ui::View>& view) {
    if (view.expired()) {
        return std::nullopt;
    }
    Tags& t = tags();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.entries.find(view);
    if (it == t.entries.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace morvaines
