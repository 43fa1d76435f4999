# Builds real-mode DOS programs from the same C++ sources with the host compiler in 16-bit
# mode, linked by ld into a flat image that mzwrap turns into an MZ executable. Calls pass
# their first three arguments in registers (-mregparm=3, base/regs.h); stack frames are kept
# 4-byte aligned (-mpreferred-stack-boundary=2): nothing in the program needs more, and the
# 16-byte alignment the compiler keeps otherwise costs stack and instructions in every call.
set(DUNMERE_DOS_FLAGS
    -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics
    -fno-common -ffunction-sections -fdata-sections -mno-sse -mno-mmx -mno-80387
    -Os -fomit-frame-pointer -g0 -fno-tree-loop-distribute-patterns -mregparm=3
    -mpreferred-stack-boundary=2 -Wall -Wextra -Werror -Wa,--fatal-warnings)

# The decoder's unchecked loop in the DOS build: the hand-written body (codec/explode_body16.S)
# or the C++ one that the host runs.
option(DUNMERE_DOS_DECODER_ASM "Link the DOS programs with the hand-written decoder body" ON)
enable_language(ASM)
set(DUNMERE_DOS_ASM_FLAGS -m32 -Wa,--fatal-warnings)

# dunmere_dos_program(NAME <target> OUTPUT <file.EXE> SOURCES <files...> [DECODER ASM|CXX])
# DECODER chooses the decoder's body where the program has the decoder (default: the option).
function(dunmere_dos_program)
    cmake_parse_arguments(P "" "NAME;OUTPUT;DECODER" "SOURCES" ${ARGN})
    if(NOT P_DECODER)
        if(DUNMERE_DOS_DECODER_ASM)
            set(P_DECODER ASM)
        else()
            set(P_DECODER CXX)
        endif()
    endif()
    set(explode_cpp ${PROJECT_SOURCE_DIR}/codec/explode.cpp)
    set(body)
    if(P_DECODER STREQUAL "ASM" AND explode_cpp IN_LIST P_SOURCES)
        set(body ${PROJECT_SOURCE_DIR}/codec/explode_body16.S)
    endif()
    add_library(${P_NAME}_objs OBJECT ${P_SOURCES} ${body} ${DUNMERE_DOS_RUNTIME_SOURCES})
    target_compile_options(${P_NAME}_objs PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:${DUNMERE_DOS_FLAGS}>
        $<$<COMPILE_LANGUAGE:ASM>:${DUNMERE_DOS_ASM_FLAGS}>)
    target_include_directories(${P_NAME}_objs PRIVATE ${PROJECT_SOURCE_DIR})
    # Every call takes its arguments in registers (-mregparm=3) but for the assembly entry
    # points marked DUNMERE_STACK_ARGS (base/regs.h), which read theirs from the stack.
    target_compile_definitions(${P_NAME}_objs PRIVATE
                               "DUNMERE_STACK_ARGS=__attribute__((regparm(0)))")
    if(body)
        target_compile_definitions(${P_NAME}_objs PRIVATE DUNMERE_EXPLODE_BODY16=1)
    endif()
    # The decoder's refills are left where they stand: merged into one block, each costs a
    # jump back (explode_count_bench: coded settings 0.05 instructions per byte fewer).
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/codec/explode.cpp TARGET_DIRECTORY ${P_NAME}_objs
                 APPEND PROPERTY COMPILE_OPTIONS -fno-crossjumping)
    set(image ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.bin)
    set(elf ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.elf)
    set(exe ${CMAKE_CURRENT_BINARY_DIR}/${P_OUTPUT})
    # The link map names the function at each code offset, for profiles taken on dosmachine.
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.map)
    # ld drops no unused function when it writes the flat image itself: the link writes an
    # ELF file, whose sections it collects, and objcopy takes the image out of it.
    add_custom_command(
        OUTPUT ${exe} ${map}
        COMMAND ld -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments -z noexecstack
                -T ${PROJECT_SOURCE_DIR}/platform/dos/dos.ld -Map=${map} -o ${elf}
                $<TARGET_OBJECTS:${P_NAME}_objs>
        COMMAND objcopy -O binary ${elf} ${image}
        COMMAND mzwrap ${image} ${exe}
        DEPENDS ${P_NAME}_objs $<TARGET_OBJECTS:${P_NAME}_objs> mzwrap
                ${PROJECT_SOURCE_DIR}/platform/dos/dos.ld
        COMMAND_EXPAND_LISTS
        VERBATIM)
    add_custom_target(${P_NAME} ALL DEPENDS ${exe})
    set_property(TARGET ${P_NAME} PROPERTY DOS_EXE ${exe})
    set_property(TARGET ${P_NAME} PROPERTY DOS_MAP ${map})
endfunction()
