// Headless host of the command dispatcher: one JSON call per input line, one answer
// line per settled call, in the order they settle. Test and benchmark tooling.
#include "host_session.h"
#include "line_reader.h"

#include "common/output.h"
#include "lib/native_settings.h"
#include "lib/store_app_handle.h"
#include "runtime/scheduler.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <variant>

int main(int argc, char** argv)
{
    using namespace reeltwine;
    auto options = host::parse_host_options(argc, argv);
    if (options.is_error()) {
        print_err(options.error().message);
        exit_process(2);
    }
    auto sink = host::AnswerSink::open(options->answers_path);
    if (sink.is_error()) {
        print_err(sink.error().message);
        exit_process(2);
    }

    install_native_settings(options->settings);
    AppHandle app(std::make_shared<Application const>(
        Application{.resource_dir = options->resource_dir, .settings = options->settings}));
    runtime::spawn_detached(store_app_handle(app));

    host::InFlightCalls in_flight(host::max_calls_in_flight);
    std::ios::sync_with_stdio(false);
    host::LineReader input(*std::cin.rdbuf(), host::max_line_length);
    for (;;) {
        in_flight.wait_for_room();
        auto line = input.next();
        if (std::holds_alternative<host::EndOfInput>(line))
            break;
        if (std::holds_alternative<host::OverlongLine>(line)) {
            host::refuse_overlong_line(sink.value());
            continue;
        }
        auto& text = std::get<host::CompleteLine>(line).text;
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        host::handle_input_line(std::move(text), app, sink.value(), in_flight);
    }
    in_flight.wait_until_idle();
    if (!options->in_flight_peak_path.empty())
        std::ofstream(options->in_flight_peak_path) << in_flight.peak() << '\n';
    exit_process(0);
}
