#pragma once

// What a failure of the book's stores is, for the listing and the window to
// say in words and to offer what can be done about it.

#include "platform/foundation/Error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvaines {

// The error domain of the book's own failures to load.
inline constexpr const char* kBookErrorDomain = "MorvainesBookErrorDomain";
enum BookError : int {
    // No user store at its place, but one set aside beside it (see
    // ZoveVize::setAsideStore()): no empty store is made in its stead unasked.
    BookStoreSetAside = 1,
};

// What a failure of the book's stores calls for.
enum class StoreProblem {
    Damaged,      // SQLite found the file damaged and its integrity check fails: a backup can take its place
    DiskFull,     // the disk holding the stores is full: free some room, then start again
    AccessDenied, // a file or folder of the stores may not be written (read-only, a permission missing)
    ReadDenied,   // a file or folder of the stores may not be read (a permission missing)
    DiskFailed,   // the disk failed to read or write them
    SetAside,     // no user store, one set aside beside its place (BookStoreSetAside)
    Other,        // anything else (the message says what)
};
StoreProblem storeProblem(const fnd::Error& failure);

// What the disk did when it kept the data from being read or written, in
// words with what to do ("The disk is full: free some space, then try
// again."); nothing for any other problem.
std::optional<std::string> diskProblemText(StoreProblem problem);

// What a person reads of a failure of the stores: `what` (the sentence that
// says what failed), then on a line of its own what the disk did when it
// was the disk, else the error's own words when they say more
// (fnd::errorText: a store error's from its code, naming its file as the
// user knows it). In the user's language; what SQLite said and full paths
// are the log's alone.
std::string storeFailureMessage(std::string_view what, const fnd::Error& failure);

// A user store file set aside beside its place (under its name and
// ".damaged-yyyy-MM-dd_HH-mm", its log and index with it).
struct SetAsideStore {
    std::filesystem::path file;
    // Set aside by this run for a restore to take its place (not found at
    // the start).
    bool forRestore = false;
    // What SQLite's whole integrity check of it found: nothing when it is
    // whole (a healthy store set aside), StoreCorrupt when it is damaged, or
    // why it could not be checked.
    std::optional<fnd::Error> checkFailure;
};

} // namespace morvaines
