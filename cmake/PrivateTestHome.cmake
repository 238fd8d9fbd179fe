# Every test ctest runs, in this build, sees a home of its own instead of the user's: a pedal the
# install command (or anything else) put into ~/.lv2 or ~/.vst3, and a host's or the standalone's
# settings in ~/.config, cannot change what a test finds. Hosts that search the home for plug-ins
# (JUCE's LV2 hosting always reads ~/.lv2 before the bundle it is given, and lilv takes the first
# of two copies) then meet only the bundles just built.
#
# ctest reads the script written here before it starts any test, in its own process, so what it
# sets is what every test inherits, whether it is run by the test command or by hand. The home is
# emptied at every ctest run. Tests that start a host still give it a home of its own, so parallel
# hosts do not share caches; this is the floor under them.
#
#   cinderhaul_use_private_test_home(LV2_FOLDERS <folder>...)
#       LV2_FOLDERS: the folders that hold the LV2 bundles built here, which become LV2_PATH (lilv
#       and every host built on it read only those). Generator expressions are allowed.

function(cinderhaul_use_private_test_home)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LV2_FOLDERS")
    set(home "${CMAKE_BINARY_DIR}/test-home")
    string(JOIN ":" lv2Path ${arg_LV2_FOLDERS})
    set(script "${CMAKE_CURRENT_BINARY_DIR}/private-test-home.cmake")
    set(juceCache "")
    if(CINDERHAUL_FETCHED_JUCE)
        get_filename_component(juceCache "${CINDERHAUL_FETCHED_JUCE}" DIRECTORY)
    endif()
    string(CONFIGURE [==[
# Written by CMake (cmake/PrivateTestHome.cmake); read by ctest before it runs the tests.
set(privateHome "@home@")

# ccache keeps its cache under the home: a test that builds (the Debian package) keeps the real one.
if(NOT DEFINED ENV{CCACHE_DIR} AND DEFINED ENV{HOME})
    if(EXISTS "$ENV{HOME}/.ccache")
        set(ENV{CCACHE_DIR} "$ENV{HOME}/.ccache")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(ENV{CCACHE_DIR} "$ENV{XDG_CACHE_HOME}/ccache")
    else()
        set(ENV{CCACHE_DIR} "$ENV{HOME}/.cache/ccache")
    endif()
endif()

# So does the JUCE tree this build fetched: a test that builds, and so may configure again, must
# find the same tree, not fetch another into the private home.
if(NOT "@juceCache@" STREQUAL "")
    set(ENV{CINDERHAUL_CACHE} "@juceCache@")
endif()

file(REMOVE_RECURSE "${privateHome}")
foreach(folder .config .cache .local/share .local/state .lv2 .vst3)
    file(MAKE_DIRECTORY "${privateHome}/${folder}")
endforeach()
set(ENV{HOME} "${privateHome}")
set(ENV{XDG_CONFIG_HOME} "${privateHome}/.config")
set(ENV{XDG_CACHE_HOME} "${privateHome}/.cache")
set(ENV{XDG_DATA_HOME} "${privateHome}/.local/share")
set(ENV{XDG_STATE_HOME} "${privateHome}/.local/state")
set(ENV{LV2_PATH} "@lv2Path@")
# VST3 hosts search ~/.vst3 (now the private one) and the system folders; none of ours reads more.
unset(ENV{VST3_PATH})
]==] content @ONLY)
    # The folders may be generator expressions, which only file(GENERATE) evaluates.
    file(GENERATE OUTPUT "${script}" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
