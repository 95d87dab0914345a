#pragma once

#include "platform/system/FrameCursor.h"
#include "platform/system/LoadedImages.h"

#include <string>
#include <vector>

extern "C" {
// Frameless.cpp: two frames without frame pointers that call `callback`.
void framelessInner(void (*callback)(void*), void* context);
void framelessOuter(void (*callback)(void*), void* context);
}

namespace systest {

// The symbol names of a walk from `start` (an empty name for a frame
// without symbol), at most `limit` frames.
std::vector<std::string> walkNames(const sys::RegisterState& start, int limit = 64);

// The process's images, tracked with symbols (started once).
sys::LoadedImages& trackedImages();

bool contains(const std::vector<std::string>& names, const std::string& name);

} // namespace systest
