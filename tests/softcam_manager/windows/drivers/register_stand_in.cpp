// Stands in for regsvr32: writes its arguments and a line to standard error and exits
// with the code its own file name ends in before ".exe" (register_exit_3.exe exits 3).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::string const self = argv[0];
    auto const dot = self.rfind('.');
    auto const underscore = self.rfind('_');
    int const code = std::atoi(self.substr(underscore + 1, dot - underscore - 1).c_str());
    std::fprintf(stderr, "stand-in registration of");
    for (int index = 1; index < argc; ++index)
        std::fprintf(stderr, " [%s]", argv[index]);
    std::fprintf(stderr, " \xe9 \xc3\xa9\n");
    return code;
}
