#include "icomatch.h"
#include "output.h"

// Arguments are ignored: the tool always works on "*.ICO" in the current directory.
int main()
{
    return close_output(run_icomatch());
}
