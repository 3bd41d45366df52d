/*
 * Runs the file-system plugin's commands inside a Scope through the scoped_file_calls helpers.
 * run_command refuses payloads that are not JSON arguments, parses the text with its attached byte
 * arrays and passes the document, wrapped in Arguments, to run. run reads the required path,
 * dispatches on the command name and returns JSON text, putting read_file's bytes into the
 * attached arrays when the answer form asks for that. Every failure becomes the error text of a
 * failed Answer.
 */
#include "shell/plugins/file_system.h"

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/text_format.h"
#include "shell/plugins/scoped_file_calls.h"

#include <algorithm>

namespace reeltwine::fs_plugin {

namespace {

// Wraps the parsed argument object; each accessor reads one root member and names both the key and
// the command in its error, so the page learns which argument was wrong.
struct Arguments {
    json::Document document;

    Result<std::string> text(std::string_view command, std::string_view key) const
    {
        auto value = document.root_member(key);
        if (!value)
            return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: missing required key " + std::string(key)};
        // A member that is present but of another kind, such as a number, gets a different message
        // from a missing one.
        if (value->kind() != json::Kind::String)
            return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: expected a string"};
        return value->as_string();
    }

    Result<Bytes> bytes(std::string_view command, std::string_view key) const
    {
        auto value = document.root_member(key);
        auto refused = Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                             "`: expected an array of numbers 0 to 255"};
        // A missing member, a non-array and any element the scan refuses all get the same message.
        if (!value || value->kind() != json::Kind::Array)
            return refused;
        auto scan = value->scan_byte_array();
        if (scan.refused_element)
            return refused;
        return std::move(scan.bytes);
    }

    Result<std::uint64_t> index(std::string_view command, std::string_view key) const
    {
        auto value = document.root_member(key);
        // Only a member the reader classes as Unsigned is taken; any other kind, or absence, is
        // refused.
        if (!value || value->kind() != json::Kind::Unsigned)
            return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: expected an integer of 0 or more"};
        return value->as_unsigned();
    }
};

std::string null_json() { return "null"; }

std::string bool_json(bool value) { return value ? "true" : "false"; }

// Reads the whole file first and refuses it unless all of it is valid UTF-8, so the text commands
// never return an invalid string.
Result<std::string> read_text(Scope const& scope, std::string_view path)
{
    auto bytes = TRY(read_bytes(scope, path));
    if (!is_valid_utf8(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())))
        return Error{"file " + reeltwine::quoted(path) + " is not valid UTF-8 text"};
    return std::string(bytes.begin(), bytes.end());
}

// Splits on "\n" and drops one "\r" before it; a final newline adds no empty line. "a\r\n\nb\n"
// gives "a", "", "b", and empty text gives no lines. The views point into `text`, which must
// outlive them.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<std::string> read_dir_json(Scope const& scope, std::string_view path)
{
    auto entries = TRY(list_folder(scope, path));
    // Sorted by name as bytes, so the output does not depend on the order list_folder returns.
    std::sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
    json::Writer writer;
    writer.begin_array();
    for (auto const& entry : entries) {
        writer.begin_object();
        writer.key("name");
        writer.string(entry.name);
        writer.key("isDirectory");
        writer.boolean(entry.is_directory);
        writer.key("isFile");
        writer.boolean(entry.is_file);
        writer.key("isSymlink");
        writer.boolean(entry.is_symlink);
        writer.end_object();
    }
    writer.end_array();
    return writer.take();
}

// The JSON text of the result; a byte array of it goes in `byte_arrays` when `form` attaches them.
Result<std::string> run(std::string_view command, Arguments const& arguments, Scope const& scope,
                        json::Writer::ByteArrayForm form, json::AttachedByteArrays& byte_arrays)
{
    // Every command needs `path`, so a missing path is reported even before an unknown command
    // name is.
    auto const path = TRY(arguments.text(command, "path"));

    if (command == "exists")
        return bool_json(TRY(path_exists(scope, path)));
    if (command == "create") {
        TRY(create_file(scope, path));
        return null_json();
    }
    if (command == "open") {
        TRY(open_file(scope, path));
        return null_json();
    }
    if (command == "mkdir") {
        TRY(make_folder(scope, path));
        return null_json();
    }
    if (command == "read_dir")
        return read_dir_json(scope, path);
    if (command == "read_file") {
        auto bytes = TRY(read_bytes(scope, path));
        json::Writer writer(form);
        // The writer's form decides whether the bytes stay in the JSON text or are taken out into
        // byte_arrays for the answer.
        writer.byte_array(bytes);
        byte_arrays = writer.take_attached();
        return writer.take();
    }
    if (command == "read_text_file") {
        auto text = TRY(read_text(scope, path));
        json::Writer writer;
        writer.string(text);
        return writer.take();
    }
    if (command == "read_text_file_lines") {
        auto text = TRY(read_text(scope, path));
        json::Writer writer;
        writer.begin_array();
        for (auto line : lines_of(text))
            writer.string(line);
        writer.end_array();
        return writer.take();
    }
    if (command == "read_text_file_lines_next") {
        // The index is checked before the file is read; each call reads and splits the whole file
        // again, and an index at or past the line count answers null.
        auto index = TRY(arguments.index(command, "index"));
        auto text = TRY(read_text(scope, path));
        auto lines = lines_of(text);
        if (index >= lines.size())
            return null_json();
        json::Writer writer;
        writer.string(lines[index]);
        return writer.take();
    }
    if (command == "remove") {
        TRY(remove_entry(scope, path));
        return null_json();
    }
    // Both names run the same write of the `data` byte array.
    if (command == "write" || command == "write_file") {
        auto data = TRY(arguments.bytes(command, "data"));
        TRY(write_bytes(scope, path, data));
        return null_json();
    }
    // Reached for any name not matched above, after `path` has already been read.
    return Error{"Command plugin:fs|" + std::string(command) + " not found"};
}

} // namespace

Answer run_command(std::string_view command, CallPayload const& payload, Scope const& scope,
                   json::Writer::ByteArrayForm answer_form)
{
    if (!std::holds_alternative<JsonArguments>(payload))
        return Answer::failure("command plugin:fs|" + std::string(command) + " expects JSON arguments, not bytes");
    auto const& arguments = std::get<JsonArguments>(payload);
    // The payload's byte arrays are passed to the parser together with the text.
    auto document = json::Document::parse(arguments.text, arguments.byte_arrays);
    if (document.is_error())
        return Answer::failure("invalid JSON arguments: " + document.error().message);
    json::AttachedByteArrays byte_arrays;
    auto result = run(command, Arguments{document.release_value()}, scope, answer_form, byte_arrays);
    if (result.is_error())
        return Answer::failure(result.error().message);
    // byte_arrays stays empty unless read_file ran, since only that branch assigns it.
    return Answer::success(result.release_value(), std::move(byte_arrays));
}

} // namespace reeltwine::fs_plugin
