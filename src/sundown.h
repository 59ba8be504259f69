#ifndef SUNDOWN_H
#define SUNDOWN_H

#include "timing.h"

extern effect_methods sundown_methods;

#endif
