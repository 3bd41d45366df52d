// Headless host of the command dispatcher: one JSON call per input line, one answer
// line per settled call, in the order they settle. Test and benchmark tooling.
#include "host_session.h"
#include "line_reader.h"

#include "common/output.h"
#include "lib/native_settings.h"
#include "lib/store_app_handle.h"
#include "platform/console.h"
#include "platform/files.h"
#include "runtime/scheduler.h"

#include <memory>
#include <string>
#include <variant>

int main(int argc, char** argv)
{
    using namespace reeltwine;
    // Invalid options, or an answers file that cannot be opened, end the process with status 2
    // before anything starts.
    auto options = host::parse_host_options(console::arguments(argc, argv));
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
    // Spawned detached, so the read loop starts without waiting for it.
    runtime::spawn_detached(store_app_handle(app));

    host::InFlightCalls in_flight(host::max_calls_in_flight);
    host::LineReader input(console::read_standard_input, host::max_line_length);
    for (;;) {
        // Waits before reading, so no new line is taken while the limit of calls is unanswered;
        // unread input stays with the source meanwhile.
        in_flight.wait_for_room();
        auto line = input.next();
        if (std::holds_alternative<host::EndOfInput>(line))
            break;
        if (std::holds_alternative<host::OverlongLine>(line)) {
            host::refuse_overlong_line(sink.value());
            continue;
        }
        auto& text = std::get<host::CompleteLine>(line).text;
        // Lines of only spaces, tabs and CRs are skipped without a refusal.
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        host::handle_input_line(std::move(text), app, sink.value(), in_flight);
    }
    // Each answer line is written before its end() runs, so waiting here until idle means every
    // dispatched call's answer has been written before the peak is recorded and the process exits.
    in_flight.wait_until_idle();
    if (!options->in_flight_peak_path.empty()) {
        auto peak = std::to_string(in_flight.peak()) + "\n";
        // If the file cannot be created, no peak is written and the exit status stays 0.
        if (auto file = files::File::create_or_truncate(files::path_from_utf8(options->in_flight_peak_path))) {
            std::size_t written = 0;
            (void)file->write_all({reinterpret_cast<std::uint8_t const*>(peak.data()), peak.size()}, written);
        }
    }
    exit_process(0);
}
