/*
 * Starts its model with pattern 0 and guide setting 0.
 */
#include "ZLVU08.h"

ZLVU08_M::ZLVU08_M() { ModelSettings(0, 0); }
