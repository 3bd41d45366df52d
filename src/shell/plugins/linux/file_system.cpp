/*
 * Linux implementation of the file-system plugin: run_command parses the JSON arguments, and run
 * turns `path` into a ScopedPath with resolve_in_scope before any command acts. Each command then
 * works on descriptors from open_beneath, open_beneath_raw or open_parent_beneath, reading,
 * writing, listing and removing through those descriptors or relative to the parent folder one
 * returns. Errors carry the system's error text and the path's shown form.
 */
#include "shell/plugins/file_system.h"

#include "shell/plugins/linux/scoped_files.h"

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/os_error.h"
#include "common/text_format.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reeltwine::fs_plugin {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The same accessors as the portable build: each names the key and command in its error, `bytes`
// refuses a non-array or any refused element, and `index` takes only an Unsigned member.
struct Arguments {
    json::Document document;

    Result<std::string> text(std::string_view command, std::string_view key) const
    {
        auto value = document.root_member(key);
        if (!value)
            return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: missing required key " + std::string(key)};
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
        if (!value || value->kind() != json::Kind::Unsigned)
            return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: expected an integer of 0 or more"};
        return value->as_unsigned();
    }
};

std::string null_json() { return "null"; }

std::string bool_json(bool value) { return value ? "true" : "false"; }

// Reads in 64 KiB chunks until read returns 0 and retries a read interrupted by a signal; any
// other failure drops what was read and returns the error.
Result<Bytes> read_all(ScopedPath const& path)
{
    auto file = TRY(open_beneath(path, O_RDONLY));
    Bytes contents;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error{os_error_text(errno) + ": " + reeltwine::quoted(path.shown)};
        if (count == 0)
            return contents;
        contents.insert(contents.end(), buffer, buffer + count);
    }
}

// O_TRUNC empties an existing file before writing, and a new file gets mode 0644 less the umask;
// the loop resumes after short or interrupted writes, and empty `data` leaves an empty file.
Result<void> write_all(ScopedPath const& path, Bytes const& data)
{
    auto file = TRY(open_beneath(path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t count = ::write(file.get(), data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error{os_error_text(errno) + ": " + reeltwine::quoted(path.shown)};
        written += static_cast<std::size_t>(count);
    }
    return {};
}

// The whole file is read before the UTF-8 check, so a file with any invalid sequence is refused
// rather than returned in part.
Result<std::string> read_text(ScopedPath const& path)
{
    auto bytes = TRY(read_all(path));
    if (!is_valid_utf8(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())))
        return Error{"file " + reeltwine::quoted(path.shown) + " is not valid UTF-8 text"};
    return std::string(bytes.begin(), bytes.end());
}

// "x\ny\r\n" splits into "x" and "y": one "\r" before each newline is dropped, and the final
// newline adds no empty line.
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

Result<std::string> read_dir_json(ScopedPath const& path)
{
    auto folder = TRY(open_beneath(path, O_RDONLY | O_DIRECTORY));
    struct CloseListing {
        void operator()(DIR* listing) const { ::closedir(listing); }
    };
    // fdopendir takes over the descriptor only on success, so it is released from `folder`
    // afterwards; on failure `folder` still closes it.
    std::unique_ptr<DIR, CloseListing> listing(::fdopendir(folder.get()));
    if (!listing)
        return Error{os_error_text(errno) + ": " + reeltwine::quoted(path.shown)};
    folder.release(); // the listing owns it now
    struct Entry {
        std::string name;
        mode_t type;
    };
    std::vector<Entry> entries;
    while (auto* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        mode_t type = 0;
        // The stat is relative to the listing's own descriptor and does not follow links, so a
        // link reports itself; if it fails the type stays 0 and all three flags are false.
        if (::fstatat(::dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            type = status.st_mode & S_IFMT;
        entries.push_back({std::string(name), type});
    }
    // Sorting by name makes the output independent of readdir's order.
    std::sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
    json::Writer writer;
    writer.begin_array();
    for (auto const& entry : entries) {
        writer.begin_object();
        writer.key("name");
        writer.string(entry.name);
        writer.key("isDirectory");
        writer.boolean(entry.type == S_IFDIR);
        writer.key("isFile");
        writer.boolean(entry.type == S_IFREG);
        writer.key("isSymlink");
        writer.boolean(entry.type == S_IFLNK);
        writer.end_object();
    }
    writer.end_array();
    return writer.take();
}

Result<std::string> remove_entry(ScopedPath const& path)
{
    auto [folder, name] = TRY(open_parent_beneath(path));
    // Unlinks relative to the parent's descriptor; Linux reports EISDIR for a folder, which is
    // then removed with AT_REMOVEDIR, and that succeeds only when the folder is empty.
    if (::unlinkat(folder.get(), name.c_str(), 0) == 0)
        return null_json();
    if (errno == EISDIR && ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0)
        return null_json();
    return Error{os_error_text(errno) + ": " + reeltwine::quoted(path.shown)};
}

// The JSON text of the result; a byte array of it goes in `byte_arrays` when `form` attaches them.
Result<std::string> run(std::string_view command, Arguments const& arguments, Scope const& scope,
                        json::Writer::ByteArrayForm form, json::AttachedByteArrays& byte_arrays)
{
    auto path_text = TRY(arguments.text(command, "path"));
    // Resolution happens before the command name is checked, so an unknown command whose path
    // fails to resolve gets resolve_in_scope's error.
    auto path = TRY(resolve_in_scope(scope, path_text));

    if (command == "exists") {
        // O_PATH needs no read permission on the entry itself; a failure comes back as a negative
        // errno and not as -1.
        int descriptor = open_beneath_raw(path, O_PATH);
        if (descriptor >= 0) {
            ::close(descriptor);
            return bool_json(true);
        }
        // ENOENT is a missing entry and ENOTDIR a file used as a folder, as in "notes.txt/x"; both
        // answer false, and other errors are refused through beneath_refusal.
        if (descriptor == -ENOENT || descriptor == -ENOTDIR)
            return bool_json(false);
        return beneath_refusal(-descriptor, path);
    }
    if (command == "create" || command == "open") {
        // create truncates an existing file to empty, open only proves the entry opens for
        // reading, and the returned descriptor is dropped at once.
        TRY(open_beneath(path, command == "create" ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY, 0644));
        return null_json();
    }
    if (command == "mkdir") {
        // Only the last component is made, with mode 0755 less the umask; an existing entry fails
        // with its errno.
        auto [folder, name] = TRY(open_parent_beneath(path));
        if (::mkdirat(folder.get(), name.c_str(), 0755) != 0)
            return Error{os_error_text(errno) + ": " + reeltwine::quoted(path.shown)};
        return null_json();
    }
    if (command == "read_dir")
        return read_dir_json(path);
    if (command == "read_file") {
        auto bytes = TRY(read_all(path));
        // The answer form decides whether the bytes stay in the JSON text or go into byte_arrays.
        json::Writer writer(form);
        writer.byte_array(bytes);
        byte_arrays = writer.take_attached();
        return writer.take();
    }
    if (command == "read_text_file") {
        auto text = TRY(read_text(path));
        json::Writer writer;
        writer.string(text);
        return writer.take();
    }
    if (command == "read_text_file_lines") {
        auto text = TRY(read_text(path));
        json::Writer writer;
        writer.begin_array();
        for (auto line : lines_of(text))
            writer.string(line);
        writer.end_array();
        return writer.take();
    }
    if (command == "read_text_file_lines_next") {
        // Each call reads and splits the whole file again; an index at or past the line count
        // answers null, as index 2 of a two-line file does.
        auto index = TRY(arguments.index(command, "index"));
        auto text = TRY(read_text(path));
        auto lines = lines_of(text);
        if (index >= lines.size())
            return null_json();
        json::Writer writer;
        writer.string(lines[index]);
        return writer.take();
    }
    if (command == "remove")
        return remove_entry(path);
    if (command == "write" || command == "write_file") {
        auto data = TRY(arguments.bytes(command, "data"));
        TRY(write_all(path, data));
        return null_json();
    }
    // Any name not matched above ends here, after the path has already resolved.
    return Error{"Command plugin:fs|" + std::string(command) + " not found"};
}

} // namespace

Answer run_command(std::string_view command, CallPayload const& payload, Scope const& scope,
                   json::Writer::ByteArrayForm answer_form)
{
    if (!std::holds_alternative<JsonArguments>(payload))
        return Answer::failure("command plugin:fs|" + std::string(command) + " expects JSON arguments, not bytes");
    auto const& arguments = std::get<JsonArguments>(payload);
    // Byte arrays sent beside the text are passed to the parser with it.
    auto document = json::Document::parse(arguments.text, arguments.byte_arrays);
    if (document.is_error())
        return Answer::failure("invalid JSON arguments: " + document.error().message);
    json::AttachedByteArrays byte_arrays;
    auto result = run(command, Arguments{document.release_value()}, scope, answer_form, byte_arrays);
    if (result.is_error())
        return Answer::failure(result.error().message);
    return Answer::success(result.release_value(), std::move(byte_arrays));
}

} // namespace reeltwine::fs_plugin
