// The Windows console's writers, seen from the tests: wine gives a program
// no real console (its standard handles are pipes or files), so the path
// that writes UTF-16 to a console is tested through a record of what
// WriteConsoleW would be given.
#pragma once

#include <string>

// While active, standard output and standard error each count as a console
// (output_is_terminal, write_error), and the UTF-16 units each WriteConsoleW
// call would get are appended to out or err in place of the call; text that
// is not UTF-8, which a console is given as bytes, is recorded as one
// U+FFFD. Inactive (the default), the real handles are asked and written.
struct console_seam {
    bool active = false;
    std::u16string out;
    std::u16string err;
};

extern console_seam console_record;
