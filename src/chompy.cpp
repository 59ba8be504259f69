// Placeholder: the scene's table is empty until the scene is built.
#include "chompy.h"

effect_methods chompy_methods = {};
