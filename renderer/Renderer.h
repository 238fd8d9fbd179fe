#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What one run of the offline renderer is asked to do. */
struct RenderOptions
{
    juce::File input, output;
    juce::StringPairArray parameters;   // parameter id -> real value as text, already checked
    int bitDepth = 24;                  // 16 or 24 bit integer, or 32 for 32-bit float
    bool compensateLatency = false;
    bool showProgress = true;
    int blockSize = 512;
    int quality = 0;                    // oversampling factor; 0 keeps the pedal's own
};

/** The outcome of parsing or rendering: an exit code and a one-line message for the user. */
struct RenderResult
{
    int exitCode = 0;
    juce::String message;
};

/** Reads the command line (without the program name). On success fills `options`; otherwise,
    and for --help, returns what to print and the exit code. */
RenderResult parseRenderArguments (const juce::StringArray& arguments, RenderOptions& options);

/** The usage text printed by --help. */
juce::String renderUsage();

/** Renders the input file through the pedal's processor, exactly as the plug-in would process it
    in a host, into a temporary file beside the output that is renamed into place only when it is
    complete. The input file is only read. `progress` is called with 0..1 as the work goes on. */
RenderResult renderFile (const RenderOptions& options, const std::function<void (double)>& progress = {});
