#include "exit_status.h"
#include "icomatch.h"
#include "output.h"

#include <cstring>

// The build gives the project's version (CMakeLists.txt), so that --version
// and the manual page's footer name the same release.
#ifndef ICOMATCH_VERSION
#error "ICOMATCH_VERSION is not defined: build through CMakeLists.txt"
#endif

namespace {

// The tool answers one question about one directory, the current one. A
// call with arguments is refused before anything is searched, so that a
// script that named a directory never takes the current one's pairs for that
// directory's. Each platform's text names its own shell's way to search
// another directory, and where its documentation is.
#if defined(_WIN32)
// /? is how Windows users ask any program for help.
bool asks_for_help(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "/?") == 0;
}

const char usage[] = "Usage: icomatch\n"
                     "       icomatch /? | --help | --version\n"
                     "Lists the files of the current folder whose names end in .ICO (any case)\n"
                     "and prints \"A matches B\" for each pair whose contents are identical.\n"
                     "It takes no arguments: to search another folder, change to it first:\n"
                     "  cd FOLDER\n"
                     "  icomatch\n"
                     "Exit status:\n"
                     "   0  the run completed, whether or not any pair matched\n"
                     "   2  called with other arguments; nothing was searched\n"
                     "  95  standard output could not be written\n"
                     "  96  no .ICO file, or the folder could not be listed\n"
                     "  97  a file could not be read whole\n"
                     "  98  not enough memory\n"
                     "  99  a file could not be opened\n"
                     "Standard error says why. README.txt, beside icomatch.exe in its zip, says "
                     "more.\n";

const char refusal[] = "icomatch: it takes no arguments but /?, --help or --version; to search "
                       "FOLDER: cd FOLDER, then icomatch\n";
#else
bool asks_for_help(const char* argument)
{
    return std::strcmp(argument, "--help") == 0;
}

const char usage[] = "Usage: icomatch\n"
                     "       icomatch --help | --version\n"
                     "Lists the files of the current directory whose names match *.ICO (any case)\n"
                     "and prints \"A matches B\" for each pair whose contents are identical.\n"
                     "It takes no arguments: to search another directory, run it there:\n"
                     "  (cd DIR && icomatch)\n"
                     "Exit status:\n"
                     "   0  the run completed, whether or not any pair matched\n"
                     "   2  called with other arguments; nothing was searched\n"
                     "  95  standard output could not be written\n"
                     "  96  no *.ICO file, or the directory could not be listed\n"
                     "  97  a file could not be read whole\n"
                     "  98  not enough memory\n"
                     "  99  a file could not be opened\n"
                     "Standard error says why. The manual page says more: man icomatch\n";

const char refusal[] = "icomatch: it takes no arguments but --help or --version; to search DIR: "
                       "(cd DIR && icomatch)\n";
#endif

// Writes text, lines ended as this platform ends them, to standard output;
// returns the status of a call that did only that.
int print(const char* text)
{
    open_output();
    output_text(text);
    return close_output(status_completed);
}

} // namespace

// --help or --version alone prints its text; any other argument, a second
// one too, is refused: one call, one meaning.
int main(int argc, char** argv)
{
    if (argc == 2 && asks_for_help(argv[1]))
        return print(usage);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return print("icomatch " ICOMATCH_VERSION "\n");
    if (argc > 1) {
        write_error(refusal);
        return status_usage;
    }
    return close_output(run_icomatch());
}
