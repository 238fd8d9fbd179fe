// cinderhaul-render: renders an audio file through the pedal, offline.
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

namespace
{
    /** A one-line bar on the terminal, redrawn only when it moves. */
    void drawProgress (double fraction)
    {
        // Starts at -1, which no fill count equals, so a first call with 0.0 still draws the empty
        // bar.
        static int lastDrawn = -1;
        constexpr int width = 40;
        // Truncates to whole cells: 0.51 gives 20, the same as 0.50, so nothing is redrawn until
        // 0.525 gives 21. The fraction must stay within 0 to 1, or one of the string lengths below
        // goes negative before its cast to size_t.
        const int filled = static_cast<int> (fraction * width);
        if (filled == lastDrawn)
            return;
        lastDrawn = filled;
        std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#') << std::string (static_cast<size_t> (width - filled), ' ')
                  << "] " << static_cast<int> (fraction * 100.0) << "%" << std::flush;
    }
}

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the options and the result.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    const auto parsed = parseRenderArguments (arguments, options);
    // A message with exit code 0 also ends the run before rendering, but goes to stdout without
    // the error prefix.
    if (parsed.message.isNotEmpty() || parsed.exitCode != 0)
    {
        (parsed.exitCode == 0 ? std::cout : std::cerr) << (parsed.exitCode == 0 ? "" : "cinderhaul-render: ")
                                                        << parsed.message << std::endl;
        return parsed.exitCode;
    }

    // The bar goes to stderr, so that is the stream tested; redirected to a file, it gets no
    // carriage returns.
    const bool showBar = options.showProgress && isatty (STDERR_FILENO) != 0;
    const auto result = renderFile (options, showBar ? std::function<void (double)> (drawProgress) : nullptr);
    // The bar leaves the cursor on its own line, so this keeps an error message from running into
    // it.
    if (showBar)
        std::cerr << std::endl;

    if (result.exitCode != 0)
        std::cerr << "cinderhaul-render: " << result.message << std::endl;
    return result.exitCode;
}
