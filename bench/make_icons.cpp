// Writes a directory of synthetic icons: make_icons DIR COUNT [mixed].
#include "synthetic_icons.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: make_icons DIR COUNT [mixed]\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const bool mixed = argc > 3 && std::string(argv[3]) == "mixed";
    const std::vector<std::string> icons =
        synthetic_icons(std::strtoul(argv[2], nullptr, 10), mixed);
    char name[32];
    for (std::size_t i = 0; i < icons.size(); ++i) {
        std::snprintf(name, sizeof name, "/ICON%05zu.ICO", i);
        std::ofstream file(dir + name, std::ios::binary);
        if (!file.write(icons[i].data(), static_cast<std::streamsize>(icons[i].size())))
            return 1;
    }
    return 0;
}
