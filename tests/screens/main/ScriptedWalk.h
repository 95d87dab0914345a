#pragma once

// A walk through the application, written as a small text script and run
// headless on a home folder of its own, with a picture of the screen after
// every step. One step a line; "#" starts a comment; arguments with spaces
// are quoted.
//
//   device phone|tall|tablet [1|2]   the device (before launch; default tall, scale 1)
//   default KEY VALUE                a user default before launch (true/false, a number or text)
//   pictures FOLDER                  the user's pictures: the folder's files (relative to the script)
//                                    in ~/Pictures of a home of the walk's own, the picker's
//                                    library (no camera)
//   language en|cs                   the user's language (before launch; default en)
//   place FILE PATH                  copies the file (relative to the script) to PATH in the home
//                                    (before launch; after it, another program writing the file)
//   contacts FOLDER                  the device's Contacts: each entry of the folder (relative to
//                                    the script, or "~/..." in the home) an address book, read
//                                    only (before launch)
//   calendars FOLDER                 the device's calendars: the folder's calendars (relative to the
//                                    script), access to them granted (before launch)
//   crashed                          the last run crashed: its crash report is pending (before launch)
//   feed FILE                        the distribution service lists these versions (a JSON file
//                                    relative to the script; before launch)
//   launch                           starts the application (with the crash and update client on a
//                                    service of the walk's own when crashed or feed came before)
//   kinlink "NAME"                   a Kinlink service of the walk's own, where NAME is logged in in
//                                    the browser (before library or launch); the application's
//                                    Kinlink client is pointed at it as the program's settings do
//   friends FILE [PAGE]              the Kinlink user's friends: a JSON array of Graph friend entries
//                                    (relative to the script), PAGE of them a page (after kinlink)
//   browser                          the browser shows the page the application opened last and hands
//                                    its answer back to the application (then waits, as library does,
//                                    and until the Kinlink requests the answer started have answers)
//   library SCREEN                   shows a library screen the application never opens in a window
//                                    of its own, instead of the application ("kinlink-login-view",
//                                    "kinlink-user-settings"), once it has the user and picture it
//                                    asked the Kinlink service for
//   wait stores                      until the stores are loaded, the start-up update ended and
//                                    the work handed to other threads under a background task (a
//                                    save, a backup, a sync, a source turned off) ended
//   wait load                        until the load of the stores ended (loaded, or failed)
//   wait restore                     until a restore (begun, or due to begin) has ended
//   wait service                     until the crash and update client's request has its answer
//   wait check                       until a check for new events (asked for within 10 s) has begun
//                                    and ended
//   wait kinlink                     until the application's Kinlink requests (asked for within 5 s)
//                                    have their answers, the friends sync shown its friends and
//                                    their pictures on screen
//   wait SECONDS                     lets time pass (what other threads hand back meanwhile
//                                    arrives when it has passed)
//   tap "LABEL"                      taps the view with that title or accessibility label (or what holds it)
//   type "TEXT"                      types into the field or text view being edited (else the first
//                                    field shown)
//   keys "DIGITS"                    taps the digits' keys on the on-screen number pad
//   drag X1 Y1 X2 Y2                 drags a finger between two screen points
//   press X Y | move X Y | lift      a finger goes down at a screen point, moves there, lifts
//   answer "BUTTON"                  taps a button of the front alert or action sheet (waiting,
//                                    the clock standing, for one that has it to come up)
//   open FILE                        another application opens the file (relative to the script),
//                                    downloaded to Downloads of the walk's home first (the walk
//                                    test's $HOME: named from "~" alike in every clone)
//   disk full|whole                  the disk under the home is full from now on (SQLite finds no
//                                    room to write a store, its log or a store being made), or has
//                                    room again
//   background | foreground          the application leaves or comes back
//   picker friends|places [TEXT]     an application using the Kinlink library shows its friend
//                                    picker, or its place picker around the Old Town Square
//                                    (searching TEXT), over the screen shown; the picker's
//                                    service is one of the walk's own
//
// Every step but device, default, pictures, language, place, contacts, calendars, crashed, feed,
// kinlink, friends and disk writes "NN-<step>.png" (01, 02, ...).

#include "platform/foundation/Result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

class ScriptedWalk {
public:
    struct Step {
        int line = 0;
        std::string verb;
        std::vector<std::string> arguments;
    };

    // The steps of a script; an unknown verb or wrong arguments fail with the line.
    static fnd::Result<ScriptedWalk> parse(const std::string& text, std::filesystem::path scriptFolder);
    static fnd::Result<ScriptedWalk> load(const std::filesystem::path& script);

    const std::vector<Step>& steps() const { return steps_; }

    // The walk's language ("en" unless it says).
    std::string language() const;

    // The names of the address books and calendars the walk gives the
    // device (each one's "displayname", else its file's name): the user's
    // data, shown as they are in any language.
    std::vector<std::string> userDataNames() const;

    // Runs the walk in the current home folder (fresh or not, as the caller
    // made it) on the run loop's virtual clock; returns the pictures written
    // into `pictures`, in order. A step that cannot be done fails with its
    // line. `afterStep` (when given) runs after each step's picture, with the
    // picture's name, while the screen shows what it shows.
    fnd::Result<std::vector<std::filesystem::path>>
    run(const std::filesystem::path& pictures,
        const std::function<void(const std::string& picture)>& afterStep = {}) const;

private:
    std::vector<Step> steps_;
    std::filesystem::path folder_;
};

} // namespace apptest
