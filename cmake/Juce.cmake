# Finds JUCE 8: -DJUCE_SOURCE_DIR=<checkout> wins; otherwise the Debian source tree that
# scripts/fetch-juce.sh keeps in a cache outside the repository (fetched on first use).
set(JUCE_SOURCE_DIR "" CACHE PATH "A JUCE 8 source tree; empty fetches Debian's JUCE 8.0.6 source")

if(NOT JUCE_SOURCE_DIR)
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
endif()

if(NOT EXISTS "${JUCE_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE_SOURCE_DIR (${JUCE_SOURCE_DIR}) holds no JUCE tree")
endif()

message(STATUS "JUCE from ${JUCE_SOURCE_DIR}")
add_subdirectory("${JUCE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
