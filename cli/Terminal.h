#pragma once
// Whether standard output is a terminal that takes the escape codes the --all screen
// redraws its lines with (cursor up, clear line). On Windows the console is switched to
// process them; a console that cannot (before Windows 10) counts as no terminal, so the
// output stays plain lines. TerminalPosix.cpp or TerminalWindows.cpp; CMake picks one.
bool OutputIsTerminal();
