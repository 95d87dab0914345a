#pragma once

// The operation ID a row's picture view carries while its picture loads in
// the background. Table cells are reused while pictures load, so a loaded
// picture is applied only to a view that still carries the ID of the request
// that loaded it: re-tagging a reused view is all it takes to make an older
// load for it harmless. Tags are written on the main thread and read on the
// loaders' threads, which name the view by a weak pointer (they never own a
// view, so none is ever released off the main thread).

#include <memory>
#include <optional>
#include <string>

namespace ui {
class View;
}

namespace morvaines {

// Empty clears the tag. Only views owned by a std::shared_ptr can be tagged.
void setMorvainesOperationID(ui::View& view, std::optional<std::string> operationID);
std::optional<std::string> morvainesOperationID(const ui::View& view);
// The same by a weak pointer: nothing once the view is gone.
std::optional<std::string> morvainesOperationID(const std::weak_ptr<const ui::View>& view);

} // namespace morvaines
