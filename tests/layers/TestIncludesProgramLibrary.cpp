// Must compile: a test that links varnel-cli's library sees the headers that it shows.
#include "cli/varnel/ScriptStream.h"
#include "cli/varnel/VarnelCli.h"
