# Run by `cmake --install` after the program's files (app/CMakeLists.txt sets
# the MORVAINES_* variables first): installs the menu entry, whose Exec
# starts the installed program by its full path (quoted, so that a prefix
# with spaces works, whatever the PATH of the desktop's session), then the
# list of every file installed, relative to the prefix, which
# scripts/uninstall-desktop.sh removes. Both are written first into a
# staging folder of the build's own for this destination (so that
# installations into several prefixes at once don't mix their files),
# removed once they are installed.
string(SHA1 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(MORVAINES_INSTALL_STAGING "${MORVAINES_INSTALL_STAGING}/${destination}")
file(READ "${MORVAINES_DESKTOP_ENTRY}" entry)
string(REPLACE "Exec=morvaines " "Exec=\"${CMAKE_INSTALL_PREFIX}/${MORVAINES_INSTALL_BINDIR}/morvaines\" "
    entry "${entry}")
file(WRITE "${MORVAINES_INSTALL_STAGING}/morvaines.desktop" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MORVAINES_INSTALL_DATADIR}/applications" TYPE FILE
    FILES "${MORVAINES_INSTALL_STAGING}/morvaines.desktop")

set(list "${MORVAINES_INSTALL_PROGRAM_DIR}/installed-files\n")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(REPLACE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/" "" file "${file}")
    string(APPEND list "${file}\n")
endforeach()
file(WRITE "${MORVAINES_INSTALL_STAGING}/installed-files" "${list}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MORVAINES_INSTALL_PROGRAM_DIR}" TYPE FILE
    FILES "${MORVAINES_INSTALL_STAGING}/installed-files")
file(REMOVE_RECURSE "${MORVAINES_INSTALL_STAGING}")
