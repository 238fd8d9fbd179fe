/*
 * Builds the Rail pair's diode root table and turns boiler and pressure into the filter
 * coefficients and second-stage gain.
 */
#include "dsp/circuits/RailCircuit.h"

// The second stage keeps the diodes' drive within 4.5 V.
const SeriesDiodeRoots railDiodeRoots { railDiodes, voicing::diodeSeriesResistance, 5.0, railSafeDistances };

void RailCircuit::setControls (double boiler, double pressure) noexcept
{
    settings = voicing::railSettings (boiler, pressure, rate);
    lowCut.setCorner (settings.lowCutCorner, rate);
    dcBlock.setCorner (settings.dcBlockCorner, rate);
    // Since diodeDrive multiplies its tanh by the same ceiling, small signals leave the second
    // stage with a gain of postDrive.
    postGain = settings.postDrive / voicing::railPostCeiling;
    lowPass.setCoefficients (settings.lowPass);
    tone.setCoefficients (settings.tone);
    presence.setCoefficients (settings.presence);
}
