#pragma once

#include "PedalDefinition.h"

#include <memory>
#include <vector>

/** What a test engine saw, shared between the test and the engine the processor owns. */
struct EngineCallLog
{
    struct Call
    {
        enum class Kind { prepare, setParameter, process } kind;
        int index = 0;                      // parameter index
        float value = 0.0f;                 // parameter value
        const float* firstChannel = nullptr;  // buffer handed to process
    };

    std::vector<Call> calls;
    int latencyToReport = 0;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
};

/** An engine that only records its calls. */
class RecordingDSP : public PedalDSP
{
public:
    explicit RecordingDSP (std::shared_ptr<EngineCallLog> logToUse) : log (std::move (logToUse)) {}

    void prepare (double sampleRate, int maximumBlockSize) override
    {
        log->preparedRate = sampleRate;
        log->preparedBlockSize = maximumBlockSize;
        log->calls.push_back ({ EngineCallLog::Call::Kind::prepare });
    }

    void setParameter (int index, float value) override
    {
        log->calls.push_back ({ EngineCallLog::Call::Kind::setParameter, index, value });
    }

    void process (juce::AudioBuffer<float>& buffer) override
    {
        log->calls.push_back ({ EngineCallLog::Call::Kind::process, 0, 0.0f,
                                buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr });
    }

    int getLatencySamples() override { return log->latencyToReport; }

private:
    std::shared_ptr<EngineCallLog> log;
};

/** This pedal's definition with its engine replaced by a recording one. */
inline PedalDefinition withRecordingEngine (PedalDefinition definition, std::shared_ptr<EngineCallLog> log)
{
    definition.createDSP = [log] { return std::unique_ptr<PedalDSP> (std::make_unique<RecordingDSP> (log)); };
    return definition;
}
