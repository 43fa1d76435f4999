# dunmere_module(LIBRARY [PROGRAM] [SOURCES file...] [HOST_SOURCES file...]
#                [DOS_SOURCES file...] BELOW library...)
#
# One module of the program, declared once: its static library for the host, the files the
# DOS program compiles of it, and its layering check. Files are named from the module's
# folder.
#   SOURCES       compiled by both the host library and the DOS program
#   HOST_SOURCES  the host library's alone (portable bodies the DOS program has its own of)
#   DOS_SOURCES   the DOS program's alone (the DOS back-end)
#   BELOW         what the module may call: linked to it, and all its layering check links
#   PROGRAM       the module provides ProgramMain itself
# SOURCES and DOS_SOURCES, as full paths, are appended to DM_<FOLDER>_SOURCES in the scope
# that added the module's folder (DM_CODEC_SOURCES for codec/): a DOS program's build takes
# its modules from there. A macro, so that the list reaches that scope.
#
# The layering check is a small program that links the whole of the library (every object,
# used or not) with nothing but what the module declares below itself: a call into a module
# above, or into one it does not declare, is an undefined reference and the build stops.
# ProgramMain is the one name the platform expects from above (platform.h: each program
# provides it); the checks of the modules that do not provide it link an empty one.
macro(dunmere_module dm_library)
    cmake_parse_arguments(dm_module "PROGRAM" "" "SOURCES;HOST_SOURCES;DOS_SOURCES;BELOW" ${ARGN})
    list(TRANSFORM dm_module_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(TRANSFORM dm_module_HOST_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(TRANSFORM dm_module_DOS_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

    add_library(${dm_library} STATIC ${dm_module_SOURCES} ${dm_module_HOST_SOURCES})
    target_link_libraries(${dm_library} PUBLIC ${dm_module_BELOW})

    get_filename_component(dm_module_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    string(TOUPPER "DM_${dm_module_folder}_SOURCES" dm_module_list)
    list(APPEND ${dm_module_list} ${dm_module_SOURCES} ${dm_module_DOS_SOURCES})
    set(${dm_module_list} ${${dm_module_list}} PARENT_SCOPE)

    add_executable(${dm_library}_layer_check ${PROJECT_SOURCE_DIR}/cmake/layers/check.cpp)
    target_link_libraries(${dm_library}_layer_check
        PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dm_library}>")
    if(NOT dm_module_PROGRAM)
        target_sources(${dm_library}_layer_check PRIVATE ${PROJECT_SOURCE_DIR}/cmake/layers/entry.cpp)
    endif()
endmacro()
