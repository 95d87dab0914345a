# Run by `cmake --install` after the program's files (app/CMakeLists.txt sets
# the MORVAINES_* variables first): installs the menu entry, whose Exec
# starts the installed program by its full path (quoted and escaped as a
# desktop entry's command must be, so that a prefix of any name works,
# whatever the PATH of the desktop's session; through env where the path
# holds a %), then the
# list of every file installed, relative to the prefix, which
# scripts/uninstall-desktop.sh removes, and of the folders the installation
# made (cmake/InstallFolders.cmake), each with a / at its end, which it
# removes once they are empty. Both are written first into a
# staging folder of the build's own for this destination (so that
# installations into several prefixes at once don't mix their files),
# removed once they are installed.
string(SHA1 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(MORVAINES_INSTALL_STAGING "${MORVAINES_INSTALL_STAGING}/${destination}")

# A value as a desktop entry's line holds it: a \, newline, tab or carriage
# return written \\, \n, \t or \r.
function(desktop_entry_value value out)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    string(REPLACE "\r" "\\r" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# One word of an Exec command, as its launcher takes it: in double quotes,
# with each ", `, $ and \ in it after a \, and each % written %% (a single
# one begins a field code such as %U).
function(desktop_exec_word word out)
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "\"" "\\\"" word "${word}")
    string(REPLACE "`" "\\`" word "${word}")
    string(REPLACE "$" "\\$" word "${word}")
    string(REPLACE "%" "%%" word "${word}")
    set(${out} "\"${word}\"" PARENT_SCOPE)
endfunction()

# The prefix the program is at: where it is installed, or the one
# scripts/install-desktop.sh names when it installs into a stage of its own
# first, which it copies the files from into that prefix.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(DEFINED ENV{MORVAINES_INSTALL_PREFIX})
    set(prefix "$ENV{MORVAINES_INSTALL_PREFIX}")
endif()
desktop_exec_word("${prefix}/${MORVAINES_INSTALL_BINDIR}/morvaines" program)
# GLib looks for the program an entry starts before it reads a %% as a %,
# so it finds none named with a % and its menus leave the entry out: such a
# program is started through env, which the launcher finds, and which is
# given the program's path with each %% read as a %.
if(program MATCHES "%")
    set(program "env ${program}")
endif()
desktop_entry_value("${program}" program)
file(READ "${MORVAINES_DESKTOP_ENTRY}" entry)
string(REPLACE "Exec=morvaines " "Exec=${program} " entry "${entry}")
file(WRITE "${MORVAINES_INSTALL_STAGING}/morvaines.desktop" "${entry}")
# CMake keeps the paths it installed in one string, each after a ; (its
# list), though a path may hold a ; of its own: the list is read as that
# string, where each path begins with the folder installed into.
string(LENGTH "${CMAKE_INSTALL_MANIFEST_FILES}" manifestLength)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MORVAINES_INSTALL_MENU_DIR}" TYPE FILE
    FILES "${MORVAINES_INSTALL_STAGING}/morvaines.desktop")

# Where the files went, as the installation names them: the menu entry's
# place, just installed (what the manifest has more now), less its own path
# in the prefix. A staged installation (DESTDIR, relative or not) has them
# under the stage; the list is the same either way, so that the uninstall
# script serves the prefix as well as the stage's copy of it.
if(manifestLength GREATER 0)
    math(EXPR manifestLength "${manifestLength} + 1")
endif()
string(SUBSTRING "${CMAKE_INSTALL_MANIFEST_FILES}" ${manifestLength} -1 entryInstalled)
set(entryInPrefix "/${MORVAINES_INSTALL_MENU_DIR}/morvaines.desktop")
string(LENGTH "${entryInstalled}" entryLength)
string(LENGTH "${entryInPrefix}" suffixLength)
math(EXPR rootLength "${entryLength} - ${suffixLength}")
if(rootLength LESS 1)
    message(FATAL_ERROR "The menu entry was installed as ${entryInstalled}, not at ...${entryInPrefix}")
endif()
string(SUBSTRING "${entryInstalled}" 0 ${rootLength} root)
if(NOT "${root}${entryInPrefix}" STREQUAL "${entryInstalled}")
    message(FATAL_ERROR "The menu entry was installed as ${entryInstalled}, not at ...${entryInPrefix}")
endif()
# Each path of the manifest, relative to the prefix, a line; one that
# begins elsewhere (after a ;, with a /) was installed outside of it.
string(LENGTH "${root}/" skip)
string(SUBSTRING "${CMAKE_INSTALL_MANIFEST_FILES}" 0 ${skip} first)
string(SUBSTRING "${CMAKE_INSTALL_MANIFEST_FILES}" ${skip} -1 files)
string(REPLACE ";${root}/" "\n" files "${files}")
string(REGEX MATCH "[^\n]*;/[^\n]*" outside "${files}")
if(NOT first STREQUAL "${root}/")
    set(outside "${CMAKE_INSTALL_MANIFEST_FILES}")
endif()
if(NOT outside STREQUAL "")
    message(FATAL_ERROR "Installed outside of ${root}: ${outside}")
endif()
set(list "${MORVAINES_INSTALL_PROGRAM_DIR}/installed-files\n${files}\n")
foreach(folder IN LISTS MORVAINES_INSTALL_MADE_FOLDERS)
    string(APPEND list "${folder}/\n")
endforeach()
file(WRITE "${MORVAINES_INSTALL_STAGING}/installed-files" "${list}")
# file(INSTALL) leaves a file as it is when the one it installs has its time
# to the second: a list of an installation into the same prefix just before
# (a second install, or one of an update) would stay in place of this one.
file(REMOVE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${MORVAINES_INSTALL_PROGRAM_DIR}/installed-files")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MORVAINES_INSTALL_PROGRAM_DIR}" TYPE FILE
    FILES "${MORVAINES_INSTALL_STAGING}/installed-files")
file(REMOVE_RECURSE "${MORVAINES_INSTALL_STAGING}")
