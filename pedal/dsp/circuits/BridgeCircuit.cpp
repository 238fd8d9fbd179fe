#include "dsp/circuits/BridgeCircuit.h"

// The soft clip keeps the diodes' drive within its ceiling, at most 9 V times 0.3 S + 0.7 for a
// supply S, which stays below 1.03 (Supply.neverRisesFarAboveWhereTheVentOpens): 10 V covers it.
const SeriesDiodeRoots bridgeDiodeRoots { bridgeDiodes, voicing::diodeSeriesResistance, 10.0, bridgeSafeDistances };

void BridgeCircuit::setControls (double boiler, double pressure) noexcept
{
    settings = voicing::bridgeSettings (boiler, pressure, rate);
    lowCut.setCorner (settings.lowCutCorner, rate);
    lowShelf.setCoefficients (settings.lowShelf);
    midPeak.setCoefficients (settings.midPeak);
    lowPass.setCoefficients (settings.lowPass);
    tone.setCoefficients (settings.tone);
}
