# Run by `cmake --install` before the program's files (app/CMakeLists.txt
# sets MORVAINES_INSTALL_FOLDERS, the folders they go into, relative to the
# prefix): which of those folders, of the folders above them in the prefix,
# of the prefix itself (".") and of the folders above it ("..", "../.." ...)
# are not there yet and so are made by the installation, in
# MORVAINES_INSTALL_MADE_FOLDERS. cmake/InstallDesktopEntry.cmake lists them
# with the files, so that scripts/uninstall-desktop.sh removes them once
# empty, and never a folder that was there before. Those above the prefix
# are named by how far up they are, never by their names, so that the list
# serves a prefix of any name, and a stage (DESTDIR) as well as its copy of
# the prefix. Those an earlier installation made, as its list names them,
# count as made by this one.
# The files land in DESTDIR and the prefix, or, where
# scripts/install-desktop.sh installs into a stage of its own first, in the
# folder it names (MORVAINES_INSTALL_DESTINATION), which it copies them into.
if(DEFINED ENV{MORVAINES_INSTALL_DESTINATION})
    set(installRoot "$ENV{MORVAINES_INSTALL_DESTINATION}")
else()
    set(installRoot "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
endif()
cmake_path(NORMAL_PATH installRoot)
string(REGEX REPLACE "(.)/$" "\\1" installRoot "${installRoot}")
set(MORVAINES_INSTALL_MADE_FOLDERS "")
set(folder "${installRoot}")
set(up ".")
while(NOT folder STREQUAL "" AND NOT IS_DIRECTORY "${folder}")
    list(APPEND MORVAINES_INSTALL_MADE_FOLDERS "${up}")
    if(up STREQUAL ".")
        set(up "..")
    else()
        string(APPEND up "/..")
    endif()
    # The folder above, as written (a relative path's first folder has
    # the current folder above it, which is there).
    string(FIND "${folder}" "/" slash REVERSE)
    if(slash EQUAL 0)
        set(folder "/")
    elseif(slash GREATER 0)
        string(SUBSTRING "${folder}" 0 ${slash} folder)
    else()
        set(folder "")
    endif()
endwhile()
foreach(folder IN LISTS MORVAINES_INSTALL_FOLDERS)
    while(NOT folder STREQUAL "")
        if(NOT IS_DIRECTORY "${installRoot}/${folder}")
            list(APPEND MORVAINES_INSTALL_MADE_FOLDERS "${folder}")
        endif()
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endforeach()
set(earlier "${installRoot}/${MORVAINES_INSTALL_PROGRAM_DIR}/installed-files")
if(EXISTS "${earlier}")
    file(STRINGS "${earlier}" lines)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^/].*)/$" AND IS_DIRECTORY "${installRoot}/${CMAKE_MATCH_1}")
            list(APPEND MORVAINES_INSTALL_MADE_FOLDERS "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endif()
list(REMOVE_DUPLICATES MORVAINES_INSTALL_MADE_FOLDERS)
