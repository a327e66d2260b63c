/*
 * Standard output counts as a terminal exactly when isatty says so.
 */
#include <unistd.h>

#include "cli/Terminal.h"

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }
