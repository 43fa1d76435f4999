# cmake -DFILE=<program> -DPATTERN=<regex> -P no_symbols.cmake
# Fails when the program defines a symbol whose demangled name starts with the pattern:
# the check that a shipped tool carries no piece of a library it must not link.
execute_process(COMMAND nm -C --defined-only ${FILE} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${FILE}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line ${lines})
    # "<address> <type> <name>": the name is everything behind the second space.
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    if(name MATCHES "^(${PATTERN})")
        string(APPEND found "  ${name}\n")
    endif()
endforeach()
if(found)
    message(FATAL_ERROR "${FILE} defines symbols it must not carry:\n${found}")
endif()
