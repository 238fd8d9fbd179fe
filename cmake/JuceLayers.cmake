# What our own libraries need of JUCE to compile, without taking any of JUCE's code: the code
# comes from the program that links them (the plug-in's shared code, or the engine runtime below).

# The JUCE options this product is built with, wherever JUCE is compiled for it.
set(CINDERHAUL_JUCE_SETTINGS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# The engine's share of JUCE: the oversampler, the smoothers and the audio buffer. No GUI module.
set(CINDERHAUL_ENGINE_JUCE_MODULES juce_core juce_audio_basics juce_audio_formats juce_dsp)

add_library(cinderhaul_juce_engine_headers INTERFACE)
target_include_directories(cinderhaul_juce_engine_headers INTERFACE
    $<TARGET_PROPERTY:juce::juce_dsp,INTERFACE_INCLUDE_DIRECTORIES>)
foreach(module ${CINDERHAUL_ENGINE_JUCE_MODULES})
    target_compile_definitions(cinderhaul_juce_engine_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(cinderhaul_juce_engine_headers INTERFACE
    ${CINDERHAUL_JUCE_SETTINGS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# JUCE's engine modules compiled once, for the programs that run the engine without the plug-in
# (the headless engine tests and the engine benchmark).
add_library(cinderhaul_juce_engine_runtime STATIC)
target_link_libraries(cinderhaul_juce_engine_runtime
    PRIVATE juce::juce_dsp juce::juce_recommended_config_flags
    PUBLIC cinderhaul_juce_engine_headers)
set_target_properties(cinderhaul_juce_engine_runtime PROPERTIES POSITION_INDEPENDENT_CODE ON)
