#ifndef CHOMPY_H
#define CHOMPY_H

#include "timing.h"

extern effect_methods chompy_methods;

#endif
