# What our own libraries need of JUCE: its headers and settings to compile against, and, for the
# programs that run our code outside a plug-in, JUCE's code compiled once for them. The plug-in's
# shared code compiles its own JUCE (JUCE's plug-in wrappers insist on it) and takes our layers in.
# JUCE's headers are system headers to our code: our warnings are about our code.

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

# JUCE's engine modules compiled once, for the programs that run the engine without the plug-in
# (the headless engine tests and the engine benchmark).
add_library(cinderhaul_juce_engine_runtime STATIC)
target_link_libraries(cinderhaul_juce_engine_runtime
    PRIVATE juce::juce_dsp juce::juce_recommended_config_flags
    PUBLIC cinderhaul_juce_engine_headers)
# The reference engine runs JUCE's oversampler, which the engine's own must match bit for bit.
target_compile_options(cinderhaul_juce_engine_runtime PRIVATE -ffp-contract=off)

# JUCE's headers and settings as a plug-in's shared code compiles them, for the framework, the
# editor and the product; filled in by cinderhaul_juce_for_plugin below.
add_library(cinderhaul_juce_headers INTERFACE)

# JUCE's code for the programs that run the whole pedal in their own process (the tests, the
# renderer, the preset writer), compiled with the same modules and settings as the plug-in's shared
# code, so that those programs and the plug-in run the same JUCE.
add_library(cinderhaul_juce_runtime STATIC)

# Takes the JUCE modules and settings of a plug-in target (made by juce_add_plugin, linked to the
# given modules) for the two targets above.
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

    target_link_libraries(cinderhaul_juce_runtime
        PRIVATE ${modules} juce::juce_recommended_config_flags
        PUBLIC cinderhaul_juce_headers)
    target_compile_definitions(cinderhaul_juce_runtime PRIVATE ${CINDERHAUL_JUCE_SETTINGS})
    # Debian's JUCE reads images with the system's libpng and libjpeg; JUCE links them only to the
    # targets it makes itself.
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(cinderhaul_juce_runtime PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
endfunction()
