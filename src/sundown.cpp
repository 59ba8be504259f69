// Placeholder: the scene's table is empty until the scene is built.
#include "sundown.h"

effect_methods sundown_methods = {};
