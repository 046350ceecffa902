// Must not compile: the window may not see the ODBC layer.
#include "platform/odbc/Statement.h"
#include "window/FResults.h"
