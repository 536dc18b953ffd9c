#include "tools/regsim/simulator.h"
// Serving loop: being written.
