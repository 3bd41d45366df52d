// Repeats its arguments and its input lines through the host's own console parts:
// "arg:" and each argument, then "line:" and each line, one output line each.
#include "common/output.h"
#include "line_reader.h"
#include "platform/console.h"

#include <variant>

int main(int argc, char** argv)
{
    using namespace reeltwine;
    constexpr int standard_output = 1;
    for (auto const& argument : console::arguments(argc, argv))
        write_line(standard_output, "arg:" + argument);
    host::LineReader input(console::read_standard_input, 64);
    for (;;) {
        auto line = input.next();
        if (std::holds_alternative<host::EndOfInput>(line))
            break;
        if (std::holds_alternative<host::OverlongLine>(line))
            write_line(standard_output, "overlong");
        else
            write_line(standard_output, "line:" + std::get<host::CompleteLine>(line).text);
    }
    return 0;
}
