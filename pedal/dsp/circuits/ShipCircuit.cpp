/*
 * Turns the boiler and pressure settings into the coefficients that ShipCircuit's per-sample code
 * reads, and builds its diode root table during static initialisation.
 */
#include "dsp/circuits/ShipCircuit.h"

const FeedbackDiodeRoots shipDiodeRoots;

void ShipCircuit::setControls (double boiler, double pressure) noexcept
{
    settings = voicing::shipSettings (boiler, pressure, rate);
    lowCut.setCorner (settings.lowCutCorner, rate);
    feedbackNetwork = FeedbackDiodeRoots::describe (settings.feedbackResistance);
    rcFilter.setCorner (settings.rcCorner, rate);
    tone.setCorner (settings.toneCorner, rate);
    highPass.setCoefficients (settings.highPass);
}
