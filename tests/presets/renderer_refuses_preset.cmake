# Runs the renderer with a preset it cannot find: it must fail with one line and leave no file.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(WRITE "${SCRATCH}/in.wav" "")
execute_process(COMMAND "${RENDERER}" "${SCRATCH}/in.wav" "${SCRATCH}/out.wav" --preset "No Such Preset"
    RESULT_VARIABLE exitCode ERROR_VARIABLE errorText OUTPUT_VARIABLE outputText)
file(GLOB left "${SCRATCH}/*out.wav*")
string(STRIP "${errorText}" errorText)
string(FIND "${errorText}" "\n" newline)
if(exitCode EQUAL 0 OR left OR NOT newline EQUAL -1 OR errorText STREQUAL "")
    message(FATAL_ERROR "exit ${exitCode}, files left: '${left}', message: '${errorText}'")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
