#include "icomatch.h"
#include "output.h"

// Arguments are ignored: the tool always works on "*.ICO" in the current
// directory. A user who named a directory or an option is told so on standard
// error, where scripts reading the output never see it.
int main(int argc, char**)
{
    if (argc > 1)
        write_error("icomatch: arguments ignored; it always compares the *.ICO files of the "
                    "current directory\n");
    return close_output(run_icomatch());
}
