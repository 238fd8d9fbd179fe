# Finds JUCE 8: -DJUCE_SOURCE_DIR=<checkout> wins; otherwise the Debian source tree that
# scripts/fetch-juce.sh keeps in a cache outside the repository (fetched on first use).
set(JUCE_SOURCE_DIR "" CACHE PATH "A JUCE 8 source tree; empty fetches Debian's JUCE 8.0.6 source")

# The fetched tree is checked on every configure, so that a mend added since is applied to it.
if(NOT JUCE_SOURCE_DIR OR JUCE_SOURCE_DIR STREQUAL CINDERHAUL_FETCHED_JUCE)
    execute_process(
        COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/scripts/fetch-juce.sh"
        OUTPUT_VARIABLE fetchedJuce
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE fetchResult)
    if(NOT fetchResult EQUAL 0)
        message(FATAL_ERROR "Could not fetch JUCE; pass -DJUCE_SOURCE_DIR=<a JUCE 8 checkout>")
    endif()
    string(REGEX REPLACE ".*\n" "" fetchedJuce "${fetchedJuce}")
    set(JUCE_SOURCE_DIR "${fetchedJuce}" CACHE PATH "A JUCE 8 source tree" FORCE)
    set(CINDERHAUL_FETCHED_JUCE "${fetchedJuce}" CACHE INTERNAL "The JUCE tree scripts/fetch-juce.sh keeps")
endif()

if(NOT EXISTS "${JUCE_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE_SOURCE_DIR (${JUCE_SOURCE_DIR}) holds no JUCE tree")
endif()

# The mends in patches/juce must be in the tree, whichever tree it is: each one's Check line names
# a file and a line the mend puts there. A tree that lacks one is named with the mend it lacks.
set(juceMendFolder "${CMAKE_CURRENT_SOURCE_DIR}/patches/juce")
file(STRINGS "${juceMendFolder}/series" juceMends)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juceMendFolder}/series")
foreach(mend IN LISTS juceMends)
    file(STRINGS "${juceMendFolder}/${mend}" mendCheck REGEX "^Check: " LIMIT_COUNT 1)
    string(REGEX REPLACE "^Check: ([^ ]+) (.*)$" "\\1" mendFile "${mendCheck}")
    string(REGEX REPLACE "^Check: ([^ ]+) (.*)$" "\\2" mendLine "${mendCheck}")
    set(mendedFile "${JUCE_SOURCE_DIR}/${mendFile}")
    set(hasMend FALSE)
    if(EXISTS "${mendedFile}")
        file(READ "${mendedFile}" mendedText)
        string(FIND "${mendedText}" "${mendLine}" mendAt)
        if(NOT mendAt EQUAL -1)
            set(hasMend TRUE)
        endif()
    endif()
    if(NOT hasMend)
        message(FATAL_ERROR "The JUCE tree ${JUCE_SOURCE_DIR} lacks our mend ${mend}: apply it with\n"
            "  patch -d \"${JUCE_SOURCE_DIR}\" -p1 < \"${juceMendFolder}/${mend}\"\n"
            "(scripts/fetch-juce.sh applies every mend in patches/juce/series to the tree it fetches).")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juceMendFolder}/${mend}")
endforeach()

message(STATUS "JUCE from ${JUCE_SOURCE_DIR} with our mends: ${juceMends}")
add_subdirectory("${JUCE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
