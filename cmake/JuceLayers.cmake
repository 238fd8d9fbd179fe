# What our own libraries need of JUCE: its headers and settings to compile against. JUCE's code is
# compiled once, in the plug-in's shared code (JUCE's plug-in wrappers insist on compiling it
# there), which takes our layers in; every program that runs our code links that shared code
# (cinderhaul_pedal in pedal/CMakeLists.txt). JUCE's headers are system headers to our code: our
# warnings are about our code.

# The JUCE options this product is built with, wherever JUCE is compiled for it.
set(CINDERHAUL_JUCE_SETTINGS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# The engine's share of JUCE: the oversampler, the smoothers and the audio buffer. No GUI module.
set(CINDERHAUL_ENGINE_JUCE_MODULES juce_core juce_audio_basics juce_audio_formats juce_dsp)

add_library(cinderhaul_juce_engine_headers INTERFACE)
target_include_directories(cinderhaul_juce_engine_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:juce::juce_dsp,INTERFACE_INCLUDE_DIRECTORIES>)
foreach(module ${CINDERHAUL_ENGINE_JUCE_MODULES})
    target_compile_definitions(cinderhaul_juce_engine_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(cinderhaul_juce_engine_headers INTERFACE
    ${CINDERHAUL_JUCE_SETTINGS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# JUCE's headers and settings as a plug-in's shared code compiles them, for the framework, the
# editor and the product; filled in by cinderhaul_juce_for_plugin below.
add_library(cinderhaul_juce_headers INTERFACE)

# Takes the JUCE modules and settings of a plug-in target (made by juce_add_plugin, linked to the
# given modules) for the target above.
function(cinderhaul_juce_for_plugin plugin)
    set(modules ${ARGN})
    foreach(module IN LISTS modules)
        target_include_directories(cinderhaul_juce_headers SYSTEM INTERFACE
            $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(cinderhaul_juce_headers INTERFACE
            $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    target_compile_definitions(cinderhaul_juce_headers INTERFACE
        $<TARGET_PROPERTY:${plugin},INTERFACE_COMPILE_DEFINITIONS>)

endfunction()
