# Finds the headless Ardour the host tests drive: Debian 13's Ardour 8 or Debian 12's Ardour 7,
# the newest when both are there. Sets ARDOUR_LUA_SESSION (its Lua session program) and
# ARDOUR_LIB_DIR (the folder with its VST3 scanner and libraries, which the tests are handed as
# CINDERHAUL_ARDOUR_LIB_DIR). The tests are there either way: without Ardour each one says so and
# counts as skipped when run by hand, and fails in the test command, which installs Ardour.
find_program(ARDOUR_LUA_SESSION NAMES ardour8-lua ardour7-lua)

if(ARDOUR_LUA_SESSION AND NOT ARDOUR_LIB_DIR)
    # The session program is a wrapper named after its version, ardourN-lua; its scanner lives in
    # lib/ardourN beside the bin folder it sits in.
    get_filename_component(ardourProgramName "${ARDOUR_LUA_SESSION}" NAME)
    string(REGEX REPLACE "-lua$" "" ardourName "${ardourProgramName}")
    get_filename_component(ardourPrefix "${ARDOUR_LUA_SESSION}" DIRECTORY)
    get_filename_component(ardourPrefix "${ardourPrefix}" DIRECTORY)
    find_path(ARDOUR_LIB_DIR ardour-vst3-scanner PATHS "${ardourPrefix}/lib/${ardourName}" NO_DEFAULT_PATH)
endif()

if(ARDOUR_LUA_SESSION AND ARDOUR_LIB_DIR)
    message(STATUS "Ardour for the host tests: ${ARDOUR_LUA_SESSION}, ${ARDOUR_LIB_DIR}")
else()
    message(STATUS "No Ardour 8 or 7 with its VST3 scanner: the Ardour host tests will say so "
        "(scripts/install-deps.sh tests installs it)")
endif()
