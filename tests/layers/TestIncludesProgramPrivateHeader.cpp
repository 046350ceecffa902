// Must not compile: the pieces of varnel-cli's run are its own, not part of the library's face.
#include "cli/varnel/LiveMode.h"
