# One list of warnings for our own code, wherever it is compiled. JUCE's sources, which some of our
# programs compile beside their own, keep JUCE's settings: the list is put on our files only.
# The test command turns every warning into an error (CINDERHAUL_WARNINGS_AS_ERRORS). It is JUCE's
# recommended list with conversions added and exact float comparison allowed: the tests compare
# floats exactly where the arithmetic is exact.

option(CINDERHAUL_WARNINGS_AS_ERRORS "Fail the build on any warning in our own code" OFF)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(CINDERHAUL_WARNINGS
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wcast-align
        -Wunreachable-code -Wswitch-enum -Wredundant-decls -Woverloaded-virtual -Wreorder
        -Wzero-as-null-pointer-constant -Wno-ignored-qualifiers)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(CINDERHAUL_WARNINGS
        -Wall -Wextra -Wpedantic -Wshadow-all -Wconversion -Wsign-conversion -Wshorten-64-to-32
        -Wcast-align -Wunreachable-code -Wswitch-enum -Woverloaded-virtual -Wreorder -Wextra-semi
        -Wzero-as-null-pointer-constant -Wno-ignored-qualifiers)
else()
    set(CINDERHAUL_WARNINGS)
endif()
if(CINDERHAUL_WARNINGS_AS_ERRORS AND CINDERHAUL_WARNINGS)
    list(APPEND CINDERHAUL_WARNINGS -Werror)
endif()

# Marks targets whose own files get the list; cinderhaul_apply_warnings, called once at the end of
# the top-level CMakeLists.txt (when every target has all its sources), puts it on them.
function(cinderhaul_warnings)
    set_property(GLOBAL APPEND PROPERTY CINDERHAUL_WARNED_TARGETS ${ARGN})
endfunction()

function(cinderhaul_apply_warnings)
    get_property(targets GLOBAL PROPERTY CINDERHAUL_WARNED_TARGETS)
    foreach(target IN LISTS targets)
        if(TARGET ${target})
            cinderhaul_warn_files_of(${target})
        endif()
    endforeach()
endfunction()

# Puts the list on each of the target's own source files (those in this source tree).
function(cinderhaul_warn_files_of target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(sourceDir ${target} SOURCE_DIR)
    set(ours)
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${sourceDir}")
        if(path MATCHES "^${PROJECT_SOURCE_DIR}/" AND NOT path MATCHES "^${PROJECT_BINARY_DIR}/"
           AND path MATCHES "\\.(c|cc|cpp)$")
            list(APPEND ours "${path}")
        endif()
    endforeach()
    if(ours)
        set_property(SOURCE ${ours} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${CINDERHAUL_WARNINGS})
    endif()
endfunction()
