/*
 * Hands the command line to RunVarnelCli and exits with its status.
 */
#include "cli/varnel/VarnelCli.h"

int main(int argc, char** argv) {
    return varnel::cli::RunVarnelCli(argc, argv);
}
