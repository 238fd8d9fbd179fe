#pragma once

#include "PedalDefinition.h"

/** The one definition of this product: its name, skin geometry, parameters and engine. */
PedalDefinition makeCaldrithCinderhaulDefinition();
