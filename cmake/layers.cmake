# The layering, checked by the linker. For each module one small program links the whole
# of that module's library (every object, used or not) with nothing but the libraries the
# module declares below itself. A call into a module above, or into one it does not
# declare, is an undefined reference: the build stops there.
#
# ProgramMain is the one name the platform expects from above (platform.h: each program
# provides it); the checks of the modules below the installer supply an empty one.
set(DM_LAYER_MODULES
    dm_base dm_codec dm_dosfacts dm_platform_host dm_support dm_ini dm_textui dm_archive_format dm_installer)
foreach(module ${DM_LAYER_MODULES})
    set(check ${module}_layer_check)
    add_executable(${check} ${PROJECT_SOURCE_DIR}/cmake/layers/check.cpp)
    target_link_libraries(${check} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${module}>")
    if(NOT module STREQUAL dm_installer)
        target_sources(${check} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/layers/entry.cpp)
    endif()
endforeach()
