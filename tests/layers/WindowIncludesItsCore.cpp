// Must compile: the window sees its own headers and the generator's interfaces.
#include "generator/GenerateScripts.h"
#include "window/FResults.h"
