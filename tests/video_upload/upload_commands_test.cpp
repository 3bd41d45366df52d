/*
 * Drives the video-upload commands through the `call` helper of `UploadTest` and checks their JSON
 * answers, their printed log lines and the temporary files they leave. The `Uploads` fixture
 * builds each command's argument JSON: `start` and `by_id` use camelCase top-level names, `chunk`
 * and `base64_chunk` nest snake_case fields under one request object. A chunked upload starts a
 * session, appends chunks to the session's temporary file and is read back or loaded by that
 * file's path. Cleanup by id deletes the file, and most tests end with it so the temporary folder
 * is left empty.
 */
#include "upload_test_support.h"

#include "common/base64.h"
#include "video_upload/upload_operations.h"

#include <regex>
#include <thread>

namespace reeltwine {
namespace {

using namespace testing;

// Upload ids must be lower-case version-4 UUID text: the third group starts with 4 and the fourth
// with 8, 9, a or b.
std::regex const upload_id_form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
// Temporary file names are ".tmp" plus six letters or digits, with no extension, so the name alone
// never passes `is_supported_video_file`.
std::regex const temp_name_form("\\.tmp[A-Za-z0-9]{6}");

std::vector<std::uint8_t> bytes_of(std::string const& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

class Uploads : public UploadTest {
protected:
    // Answers with the parsed success document, so callers read members such as upload_id,
    // temp_file_path and expected_chunks from it directly.
    json::Document start(std::string const& filename, std::uint64_t file_size, std::uint64_t chunk_size)
    {
        return answer_document(call("start_stream_upload", R"({"filename":)" + json_text(filename) + R"(,"fileSize":)" +
                                                               std::to_string(file_size) + R"(,"chunkSize":)" + std::to_string(chunk_size) + "}"));
    }

    // Sends the chunk bytes as a JSON array of numbers, the form `upload_chunk_stream` accepts; a
    // base64 string is refused (see ChunkRefusalsAndRecordForms).
    Answer chunk(std::string const& upload_id, std::uint64_t index, std::string const& data, bool is_final = false)
    {
        return call("upload_chunk_stream", R"({"request":{"upload_id":)" + json_text(upload_id) + R"(,"chunk_index":)" +
                                               std::to_string(index) + R"(,"chunk_data":)" + json_byte_array(bytes_of(data)) +
                                               R"(,"is_final_chunk":)" + (is_final ? "true" : "false") + "}}");
    }

    // Serves every command that takes only an uploadId: progress, status and cleanup.
    Answer by_id(std::string const& command, std::string const& upload_id)
    {
        return call(command, R"({"uploadId":)" + json_text(upload_id) + "}");
    }

    // The id arrives already as JSON text so a test can pass the bare literal null; the filename
    // is fixed and its extension is not video, so this command evidently does not judge it.
    Answer base64_chunk(std::string const& upload_id_json, std::uint64_t index, std::uint64_t total, std::string const& file_data)
    {
        return call("upload_video_chunk", R"({"uploadRequest":{"filename":"anything.txt","file_data":)" + json_text(file_data) +
                                              R"(,"chunk_index":)" + std::to_string(index) + R"(,"total_chunks":)" + std::to_string(total) +
                                              R"(,"upload_id":)" + upload_id_json + "}}");
    }

    // Reads the whole file as raw bytes and turns them into a string, so comparisons see the exact
    // byte order.
    static std::string file_text(std::string const& path)
    {
        auto bytes = file_bytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

// Only the extension of the last path component counts, after lower-casing; both slash and
// backslash separate components.
TEST(SupportedVideoFile, JudgesTheLastComponentsExtensionLowerCased)
{
    struct Case {
        std::string name;
        bool supported;
    };
    // The Kelvin-sign case expects true, so the lower-casing reaches beyond ASCII; ".mp4" alone
    // and "clip." have no extension, and a trailing separator is dropped before the last component
    // is taken.
    std::vector<Case> const cases{
        {"CLIP.MP4", true},
        {"C:\\Users\\me\\Videos\\clip.webm", true},
        {"/home/me/clip.mkv", true},
        {"clip.m\u212Av", true},
        {"clip.mp4\\", true}, // a trailing separator ends no component
        {"clip", false},
        {"clip.", false},
        {".mp4", false},
        {"clip.mp4.txt", false},
        {"clip.mp4\\notes", false},
        {"dir.mp4/", true},
        {"", false},
        {".tmpAb12Cd", false},
    };
    for (auto const& [name, supported] : cases)
        EXPECT_EQ(is_supported_video_file(name), supported) << name;
}

// Chunks are appended in arrival order, not placed by index: indexes 5, 0, 3 with "AAAA", "BBBB",
// "CCCC" give "AAAABBBBCCCC".
TEST_F(Uploads, ChunkedRoadAppendsInArrivalOrderAndEndsInALoadableFile)
{
    // 12 bytes in 4-byte chunks: ceil(12 / 4) = 3 expected chunks.
    auto session = start("Holiday clip.MKV", 12, 4);
    auto upload_id = text_member(session, "upload_id");
    auto temp_path = text_member(session, "temp_file_path");
    EXPECT_TRUE(std::regex_match(upload_id, upload_id_form)) << upload_id;
    EXPECT_EQ(std::filesystem::path(temp_path).parent_path(), temp_folder());
    EXPECT_TRUE(std::regex_match(std::filesystem::path(temp_path).filename().string(), temp_name_form)) << temp_path;
    // The temporary file's own name is refused, which is why loading it below depends on the
    // session's original name.
    EXPECT_FALSE(is_supported_video_file(temp_path));
    EXPECT_EQ(unsigned_member(session, "chunk_size"), 4u);
    EXPECT_EQ(unsigned_member(session, "expected_chunks"), 3u);

    for (auto [index, data] : std::vector<std::pair<std::uint64_t, std::string>>{{5, "AAAA"}, {0, "BBBB"}}) {
        auto response = answer_document(chunk(upload_id, index, data));
        EXPECT_EQ(unsigned_member(response, "chunk_index"), index);
        EXPECT_EQ(raw_member(response, "is_complete"), "false");
        EXPECT_EQ(raw_member(response, "file_path"), "null");
    }
    // The third chunk brings the total to 12, the declared size, so this answer is the one that
    // reports completion and the path.
    auto last = answer_document(chunk(upload_id, 3, "CCCC"));
    EXPECT_EQ(unsigned_member(last, "chunk_index"), 3u);
    EXPECT_EQ(unsigned_member(last, "bytes_written"), 4u);
    EXPECT_EQ(unsigned_member(last, "total_bytes_written"), 12u);
    EXPECT_EQ(raw_member(last, "is_complete"), "true");
    EXPECT_EQ(text_member(last, "file_path"), temp_path);
    EXPECT_EQ(file_text(temp_path), "AAAABBBBCCCC");

    // After completion, progress reports the third chunk, no bytes pending in the writer and the
    // final path.
    auto progress = answer_document(by_id("get_upload_progress", upload_id));
    EXPECT_EQ(unsigned_member(progress, "chunk_index"), 3u);
    EXPECT_EQ(unsigned_member(progress, "bytes_written"), 0u);
    EXPECT_EQ(text_member(progress, "file_path"), temp_path);
    EXPECT_EQ(success_json(by_id("get_upload_status", upload_id)),
              R"({"upload_id":")" + upload_id + R"(","chunk_received":3,"total_chunks":1,"is_complete":true,"file_path":)" +
                  json_text(temp_path) + "}");

    // The file has no extension; the name it was uploaded under tells its format and is
    // the name the video is shown and logged under.
    Answer load;
    // The load goes through the session matching this path, so format and filename come from
    // "Holiday clip.MKV" and not from the extensionless file.
    auto lines = printed_lines([&] { load = call("load_video_file", R"({"filePath":)" + json_text(temp_path) + "}"); });
    auto loaded = answer_document(load);
    EXPECT_EQ(text_member(loaded, "format"), "Windows Compatible (MKV)");
    EXPECT_EQ(text_member(loaded, "filename"), "Holiday clip.MKV");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Video loaded on Windows: Holiday clip.MKV (12 bytes, estimated 5s)");

    // Cleanup answers null, deletes the file and forgets the session, so both the id and the path
    // are then refused.
    EXPECT_EQ(success_json(by_id("cleanup_video_upload", upload_id)), "null");
    EXPECT_FALSE(std::filesystem::exists(temp_path));
    EXPECT_EQ(failure_text(by_id("get_upload_progress", upload_id)), "Upload session not found: " + upload_id);
    EXPECT_EQ(failure_text(call("load_video_file", R"({"filePath":)" + json_text(temp_path) + "}")), "Video file not found: " + temp_path);
}

// A file carrying a temporary-style name that no session owns gets the unsupported-format refusal,
// whose text after the colon is empty here.
TEST_F(Uploads, ATemporaryNameOfNoSessionStaysRefused)
{
    auto stray = input_file(".tmpAb12Cd", 100);
    EXPECT_EQ(failure_text(call("load_video_file", R"({"filePath":)" + json_text(stray.string()) + "}")), "Unsupported video format: ");
}

// Fixes the exact log sequence: chunk numbers in the log are index plus one, and "Upload complete"
// appears twice, once when the last chunk arrives and again from the status call.
TEST_F(Uploads, LogLinesOfAChunkedUpload)
{
    std::string upload_id, temp_path;
    auto lines = printed_lines([&] {
        auto session = start("clip.mp4", 4, 2);
        upload_id = text_member(session, "upload_id");
        temp_path = text_member(session, "temp_file_path");
        EXPECT_TRUE(chunk(upload_id, 0, "ab").succeeded());
        EXPECT_TRUE(chunk(upload_id, 1, "cd").succeeded());
        EXPECT_TRUE(by_id("get_upload_status", upload_id).succeeded());
        EXPECT_TRUE(by_id("cleanup_video_upload", upload_id).succeeded());
    });
    // Two chunks of 2 bytes reach the declared 4, so the second chunk finalizes the upload without
    // a final flag.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Starting stream upload: clip.mp4 (4 bytes, 2 byte chunks)",
                         "Creating upload session: 4 bytes, 2 byte chunks",
                         "Upload session created: temp file at " + temp_path + ", expecting 2 chunks",
                         "Upload session started: ID=" + upload_id + ", temp_file=" + temp_path + ", expected_chunks=2",
                         "Uploading chunk: ID=" + upload_id + ", index=0, size=2 bytes, final=false",
                         "Chunk 1 written: 2 bytes (total: 2/4)",
                         "Uploading chunk: ID=" + upload_id + ", index=1, size=2 bytes, final=false",
                         "Chunk 2 written: 2 bytes (total: 4/4)",
                         "Upload complete: 4 bytes written",
                         "Upload finalized: 2 chunks, 4 bytes",
                         "Upload " + upload_id + " completed successfully",
                         "Upload " + upload_id + " complete. File saved to: " + temp_path,
                         "Upload complete: 4 bytes written",
                         "Cleaned up upload session: " + upload_id,
                     }));
}

// The expected chunk count is the ceiling of file size over chunk size; the chunk size must lie in
// 1..10'485'760.
TEST_F(Uploads, SessionRefusalsAndChunkCounts)
{
    struct Case {
        std::string filename;
        std::uint64_t file_size, chunk_size;
        std::string outcome; // expected chunks, or the refusal
    };
    // 10'485'761 / 1'048'576 leaves one byte over, so 11 chunks; UINT64_MAX with 1-byte chunks
    // gives UINT64_MAX chunks without wrapping.
    std::vector<Case> const cases{
        {"a.mp4", 10'485'761, 1'048'576, "11"},
        {"a.mp4", 1, 10'485'760, "1"},
        {"a.mp4", 10, 1, "10"},
        {"a.mp4", UINT64_MAX, 1, "18446744073709551615"},
        {"a.mp4", 0, 1'048'576, "Cannot upload empty file"},
        {"a.mp4", 0, 0, "Cannot upload empty file"},
        {"a.mp4", 100, 0, "Invalid chunk size: 0. Must be between 1 and 10MB"},
        {"a.mp4", 100, 10'485'761, "Invalid chunk size: 10485761. Must be between 1 and 10MB"},
        {"notes.txt", 100, 10, "Unsupported video format"},
    };
    // Successful sessions are cleaned up at once, so no temporary file outlives the loop.
    for (auto const& [filename, file_size, chunk_size, outcome] : cases) {
        auto answer = call("start_stream_upload", R"({"filename":)" + json_text(filename) + R"(,"fileSize":)" + std::to_string(file_size) +
                                                      R"(,"chunkSize":)" + std::to_string(chunk_size) + "}");
        // An empty file is refused before the chunk size is judged, as the 0/0 case shows.
        if (answer.succeeded()) {
            auto document = answer_document(answer);
            EXPECT_EQ(std::to_string(unsigned_member(document, "expected_chunks")), outcome) << file_size;
            by_id("cleanup_video_upload", text_member(document, "upload_id"));
        } else {
            EXPECT_EQ(failure_text(answer), outcome) << file_size << " " << chunk_size;
        }
    }
    // Refusals leave no file, and a refused name is refused before anything is printed.
    EXPECT_EQ(printed_lines([&] { call("start_stream_upload", R"({"filename":"a.txt","fileSize":1,"chunkSize":1})"); }),
              std::vector<std::string>{});
    // The empty-size refusal comes after the first log line, whereas the unsupported name above
    // printed nothing.
    EXPECT_EQ(printed_lines([&] { call("start_stream_upload", R"({"filename":"a.mp4","fileSize":0,"chunkSize":1})"); }),
              std::vector<std::string>{"Starting stream upload: a.mp4 (0 bytes, 1 byte chunks)"});
}

// An upload completes either on a chunk flagged final or when the running total reaches the
// declared size, and later chunks still append.
TEST_F(Uploads, CompletionByFinalFlagOrBySizeAndBytesBeyondIt)
{
    auto session = start("clip.mp4", 10, 5);
    auto upload_id = text_member(session, "upload_id");
    auto temp_path = text_member(session, "temp_file_path");

    // Small chunks wait in the writer's buffer until the upload completes.
    EXPECT_TRUE(chunk(upload_id, 0, "abc").succeeded());
    // Three bytes stay in the writer's buffer, so the file is still empty on disk.
    EXPECT_EQ(std::filesystem::file_size(temp_path), 0u);
    // The final flag completes at 5 of 10 bytes and flushes the buffer, so "abcde" is on disk.
    auto final_but_short = answer_document(chunk(upload_id, 1, "de", true));
    EXPECT_EQ(raw_member(final_but_short, "is_complete"), "true");
    EXPECT_EQ(text_member(final_but_short, "file_path"), temp_path);
    EXPECT_EQ(file_text(temp_path), "abcde");
    // Progress does not treat the final-flag completion as complete: it reports false and a null
    // path.
    auto status = answer_document(by_id("get_upload_progress", upload_id));
    EXPECT_EQ(raw_member(status, "is_complete"), "false");
    EXPECT_EQ(raw_member(status, "file_path"), "null");

    // Chunks after a completion are still appended.
    EXPECT_EQ(raw_member(answer_document(chunk(upload_id, 2, "fg")), "is_complete"), "false");
    // "fg" brings the total to 7, "hijk" to 11, which reaches the declared 10, so completion comes
    // from size here.
    auto by_size = answer_document(chunk(upload_id, 3, "hijk"));
    EXPECT_EQ(raw_member(by_size, "is_complete"), "true");
    EXPECT_EQ(unsigned_member(by_size, "total_bytes_written"), 11u);
    // Past the declared size each chunk is still appended and still answered as complete.
    auto beyond = answer_document(chunk(upload_id, 4, "l"));
    EXPECT_EQ(raw_member(beyond, "is_complete"), "true");
    EXPECT_EQ(file_text(temp_path), "abcdefghijkl");

    // A chunk as large as the buffer goes straight to the file.
    std::string large(8192, 'x');
    // "m" is buffered first; the file shows it before the 8192-byte block, so the buffer is
    // written out ahead of the large chunk.
    EXPECT_TRUE(chunk(upload_id, 5, "m").succeeded());
    EXPECT_TRUE(chunk(upload_id, 6, large).succeeded());
    EXPECT_EQ(file_text(temp_path), "abcdefghijklm" + large);
    by_id("cleanup_video_upload", upload_id);
}

// Argument errors are refused at parsing with the parser's own reason, before any session lookup.
TEST_F(Uploads, ChunkRefusalsAndRecordForms)
{
    std::string const unknown = "00000000-0000-4000-8000-000000000000";
    // Empty data is refused before the session lookup, even for an id that no start returned;
    // cleanup of such an id still succeeds with null.
    EXPECT_EQ(failure_text(chunk(unknown, 0, "")), "Chunk data is empty for upload " + unknown);
    EXPECT_EQ(failure_text(chunk(unknown, 0, "x")),
              "Upload session not found: " + unknown + ". Session may have expired or been cleaned up.");
    EXPECT_EQ(failure_text(by_id("get_upload_status", unknown)), "Upload session not found: " + unknown);
    EXPECT_EQ(success_json(by_id("cleanup_video_upload", unknown)), "null");

    auto upload_id = text_member(start("clip.mp4", 100, 10), "upload_id");
    // The request may also be a positional array in field order: id, index, data, final flag.
    auto as_array = answer_document(call("upload_chunk_stream", R"({"request":[)" + json_text(upload_id) + R"(,7,[1,2],false]})"));
    EXPECT_EQ(unsigned_member(as_array, "chunk_index"), 7u);
    struct Case {
        std::string request;
        std::string reason;
    };
    // A duplicate field, a base64 string in place of the byte array, a negative index, a byte
    // above 255 and a missing flag are each refused.
    std::vector<Case> const refusals{
        {R"({"upload_id":"x","chunk_index":0,"chunk_data":[1],"is_final_chunk":false,"chunk_index":1})", "duplicate field `chunk_index`"},
        {R"({"upload_id":"x","chunk_index":0,"chunk_data":"AQ==","is_final_chunk":false})", "invalid type: string \"AQ==\", expected a sequence"},
        {R"({"upload_id":"x","chunk_index":-1,"chunk_data":[1],"is_final_chunk":false})", "invalid value: integer `-1`, expected u64"},
        {R"({"upload_id":"x","chunk_index":0,"chunk_data":[256],"is_final_chunk":false})", "invalid value: integer `256`, expected u8"},
        {R"({"upload_id":"x","chunk_index":0,"chunk_data":[1]})", "missing field `is_final_chunk`"},
    };
    for (auto const& [request, reason] : refusals) {
        EXPECT_EQ(failure_text(call("upload_chunk_stream", R"({"request":)" + request + "}")),
                  "invalid args `request` for command `upload_chunk_stream`: " + reason);
    }
    // Progress counts chunks received: the one accepted chunk had index 7 but counts as 1, and the
    // refused requests named another id and left this session alone.
    EXPECT_EQ(unsigned_member(answer_document(by_id("get_upload_progress", upload_id)), "chunk_index"), 1u);
    by_id("cleanup_video_upload", upload_id);
}

// `start_video_upload` derives the chunk size from 50 MiB, 52'428'800 bytes, divided by
// totalChunks; 10 chunks give 5'242'880, inside the 10 MB limit.
TEST_F(Uploads, ChunksCountedByTheAssumedFiftyMebibytes)
{
    // This command answers with the bare id string, not an object.
    auto upload_id = answer_document(call("start_video_upload", R"({"filename":"clip.mov","totalChunks":10})")).root().as_string();
    EXPECT_TRUE(std::regex_match(upload_id, upload_id_form)) << upload_id;

    // The chunk that is the last of the caller's count is final, and the answer echoes the index.
    auto id_json = json_text(upload_id);
    // Chunks arrive as base64 strings, are decoded and appended as with the byte-array command.
    auto first = answer_document(base64_chunk(id_json, 0, 3, base64_encode(bytes_of("head"))));
    EXPECT_EQ(unsigned_member(first, "chunk_received"), 0u);
    EXPECT_EQ(raw_member(first, "is_complete"), "false");
    auto last = answer_document(base64_chunk(id_json, 2, 3, base64_encode(bytes_of("tail"))));
    EXPECT_EQ(unsigned_member(last, "chunk_received"), 2u);
    EXPECT_EQ(unsigned_member(last, "total_chunks"), 3u);
    EXPECT_EQ(raw_member(last, "is_complete"), "true");
    EXPECT_EQ(file_text(text_member(last, "file_path")), "headtail");
    // Index 3 of 3 lies past the last and is not final, while a total of 0 still takes index
    // UINT64_MAX as final.
    EXPECT_EQ(raw_member(answer_document(base64_chunk(id_json, 3, 3, "eA==")), "is_complete"), "false");
    EXPECT_EQ(raw_member(answer_document(base64_chunk(id_json, UINT64_MAX, 0, "eA==")), "is_complete"), "true");

    // A null id and an absent id get the same refusal.
    EXPECT_EQ(failure_text(base64_chunk("null", 0, 1, "eA==")), "Upload ID is required for chunk upload");
    EXPECT_EQ(failure_text(call("upload_video_chunk", R"({"uploadRequest":{"filename":"a","file_data":"eA==","chunk_index":0,"total_chunks":1}})")),
              "Upload ID is required for chunk upload");
    // The positional form must hold all five fields; four are refused by length.
    EXPECT_EQ(failure_text(call("upload_video_chunk", R"({"uploadRequest":["a","eA==",0,1]})")),
              "invalid args `uploadRequest` for command `upload_video_chunk`: invalid length 4, expected struct UploadRequest with 5 elements");
    EXPECT_EQ(failure_text(base64_chunk(id_json, 0, 1, "")), "Chunk data is empty for upload " + upload_id);
    EXPECT_EQ(failure_text(base64_chunk(id_json, 0, 1, "eA")), "Failed to decode chunk data: Invalid padding");
    by_id("cleanup_video_upload", upload_id);

    struct Case {
        std::string filename;
        std::string total_chunks;
        std::string refusal;
    };
    // 52'428'800 / 4 = 13'107'200 and / 1 = 52'428'800 exceed the limit, while / 52'428'801 gives
    // 0 by integer division; an unsupported name is refused before the count is checked.
    std::vector<Case> const refusals{
        {"clip.mp4", "4", "Invalid chunk size: 13107200. Must be between 1 and 10MB"},
        {"clip.mp4", "1", "Invalid chunk size: 52428800. Must be between 1 and 10MB"},
        {"clip.mp4", "52428801", "Invalid chunk size: 0. Must be between 1 and 10MB"},
        {"clip.mp4", "0", "Invalid chunk count: 0. Must be at least 1"},
        {"clip.txt", "10", "Unsupported video format"},
        {"clip.txt", "0", "Unsupported video format"},
    };
    for (auto const& [filename, total_chunks, refusal] : refusals) {
        EXPECT_EQ(failure_text(call("start_video_upload", R"({"filename":)" + json_text(filename) + R"(,"totalChunks":)" + total_chunks + "}")),
                  refusal)
            << filename << " " << total_chunks;
    }
}

// Each whole-file command makes its own session whose file already holds every byte; the answer is
// only the path.
TEST_F(Uploads, CompleteFilesGetASessionOfTheirOwn)
{
    // Both forms; the session's id is only in the log line.
    std::vector<std::pair<std::string, std::string>> const forms{
        {"upload_complete_file_stream", R"({"filename":"a.mp4","fileData":[7]})"},
        {"upload_complete_video_file", R"({"filename":"a.mp4","fileData":"Bw=="})"},
    };
    // The first form sends the bytes as a JSON array, the second as a base64 string; both carry
    // the single byte 7.
    for (auto const& [command, arguments] : forms) {
        Answer answer;
        auto lines = printed_lines([&] { answer = call(command, arguments); });
        auto document = answer_document(answer);
        auto path = document.root().as_string();
        EXPECT_EQ(std::filesystem::path(path).parent_path(), temp_folder());
        EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(), temp_name_form)) << path;
        EXPECT_EQ(file_bytes(path), std::vector<std::uint8_t>{7});
        // Exactly one file remains in the temporary folder.
        EXPECT_EQ(files_in_temp_folder().size(), 1u) << "the placeholder is gone";
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Uploading complete file: a.mp4 (1 bytes)");
        EXPECT_EQ(lines[1], "Windows upload - filename: a.mp4, data length: 1");
        std::smatch match;
        // The session id is known only from this line, so it is captured for the progress and
        // cleanup calls below.
        ASSERT_TRUE(std::regex_match(lines[2], match, std::regex("Complete file upload successful: a\\.mp4 -> (.*) \\(session: (.*)\\)")));
        EXPECT_EQ(match[1], path);
        std::string upload_id = match[2];

        // Such a session reports one chunk, one byte, nothing pending and complete.
        EXPECT_EQ(success_json(by_id("get_upload_progress", upload_id)),
                  R"({"upload_id":")" + upload_id + R"(","chunk_index":1,"bytes_written":0,"total_bytes_written":1,"is_complete":true,"file_path":)" +
                      json_text(path) + "}");
        // Chunks appended to a complete file land in no file.
        EXPECT_TRUE(chunk(upload_id, 1, "more").succeeded());
        EXPECT_EQ(file_bytes(path), std::vector<std::uint8_t>{7});
        by_id("cleanup_video_upload", upload_id);
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    struct Case {
        std::string command, arguments, refusal;
    };
    // Empty data is refused with the name; bad base64 padding is refused at decoding; a name whose
    // last extension is not video is refused.
    std::vector<Case> const refusals{
        {"upload_complete_file_stream", R"({"filename":"a.mp4","fileData":[]})", "Cannot upload empty file: a.mp4"},
        {"upload_complete_video_file", R"({"filename":"a.mp4","fileData":""})", "Cannot upload empty file: a.mp4"},
        {"upload_complete_video_file", R"({"filename":"a.mp4","fileData":"Bw"})", "Failed to decode file data: Invalid padding"},
        {"upload_complete_file_stream", R"({"filename":"a/b.mp4.exe","fileData":[1]})", "Unsupported video format"},
        {"upload_complete_video_file", R"({"filename":"a","fileData":"Bw=="})", "Unsupported video format"},
    };
    for (auto const& [command, arguments, refusal] : refusals)
        EXPECT_EQ(failure_text(call(command, arguments)), refusal) << arguments;
}

// Four threads each run their own session of 20 chunks of 3000 bytes, each filled with its own
// letter, so any interleaving between sessions would show as a foreign letter.
TEST_F(Uploads, ConcurrentUploadsKeepTheirBytesApart)
{
    constexpr int uploads = 4;
    constexpr int chunks = 20;
    std::vector<std::string> paths(uploads);
    std::vector<std::string> ids(uploads);
    std::vector<std::thread> senders;
    for (int upload = 0; upload < uploads; ++upload) {
        // Each thread writes only its own slot of ids and paths, and the main thread reads them
        // only after every join.
        senders.emplace_back([&, upload] {
            auto session = start("clip" + std::to_string(upload) + ".mp4", chunks * 3000, 3000);
            ids[upload] = text_member(session, "upload_id");
            for (int index = 0; index < chunks; ++index)
                EXPECT_TRUE(chunk(ids[upload], index, std::string(3000, char('a' + upload))).succeeded());
            paths[upload] = text_member(answer_document(by_id("get_upload_progress", ids[upload])), "file_path");
        });
    }
    for (auto& sender : senders)
        sender.join();
    for (int upload = 0; upload < uploads; ++upload) {
        // Each file must be 60'000 bytes of its own letter.
        EXPECT_EQ(file_text(paths[upload]), std::string(chunks * 3000, char('a' + upload))) << upload;
        by_id("cleanup_video_upload", ids[upload]);
    }
}

// The uploaded name, with ".." parts and either separator, never decides where the file is
// written: both files land directly in the temporary folder.
TEST_F(Uploads, NamesWithSeparatorsNeverNameTheFile)
{
    allow_leftover_files(); // the sessions keep their files; the check below is the point
    auto path = answer_document(call("upload_complete_file_stream", R"({"filename":"../../etc/evil.mp4","fileData":[1]})")).root().as_string();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), temp_folder());
    auto session = start("..\\..\\x.webm", 5, 5);
    EXPECT_EQ(std::filesystem::path(text_member(session, "temp_file_path")).parent_path(), temp_folder());
    EXPECT_EQ(files_in_temp_folder().size(), 2u);
}

// Repeats a chunked upload with a load and a small one-call upload 41 times; open handles must not
// grow and no file is removed until cleanup.
TEST_F(Uploads, CompletedUploadsHoldNoDescriptorAndKeepTheirFiles)
{
    allow_leftover_files(); // the complete files' sessions are never handed out, so never cleaned up
    std::vector<std::string> chunked_ids, paths;
    // Both roads of the page: chunks then a load by path, or one call for a small file.
    auto upload_and_load = [&](int round) {
        auto upload_id = text_member(start("clip.mp4", 16, 8), "upload_id");
        chunked_ids.push_back(upload_id);
        EXPECT_TRUE(chunk(upload_id, 0, "01234567").succeeded());
        auto path = text_member(answer_document(chunk(upload_id, 1, "89abcdef", true)), "file_path");
        paths.push_back(path);
        EXPECT_TRUE(call("load_video_file", R"({"filePath":)" + json_text(path) + "}").succeeded()) << round;
        auto small = answer_document(call("stream_upload_and_load_video", R"({"filename":"small.webm","fileData":[1,2,3,4,5,6,7,8,9,10,11,12]})"));
        EXPECT_EQ(text_member(small, "filename"), "small.webm") << round;
    };
    // The first round runs before the handle count is taken, so the runtime's own first-use
    // handles are excluded from the comparison.
    upload_and_load(0); // the run time's own descriptors come with the first calls
    auto before = test::open_handle_count();
    for (int round = 1; round <= 40; ++round) {
        (void)printed_lines([&] { upload_and_load(round); });
    }
    EXPECT_EQ(test::open_handle_count(), before);
    // Each round leaves two files: the chunked upload's file and the one-call upload's file.
    EXPECT_EQ(files_in_temp_folder().size(), 2u * 41);

    // The files stay as they were written; a later chunk opens the file again and appends.
    EXPECT_EQ(file_text(paths.back()), "0123456789abcdef");
    // A chunk after completion reopens the file, appends, and leaves the handle count as before.
    EXPECT_TRUE(chunk(chunked_ids.back(), 2, "+", true).succeeded());
    EXPECT_EQ(file_text(paths.back()), "0123456789abcdef+");
    EXPECT_EQ(test::open_handle_count(), before);
    for (auto const& upload_id : chunked_ids)
        by_id("cleanup_video_upload", upload_id);
    // Cleanup removes only the chunked files; the 41 one-call files have no id in hand and stay.
    EXPECT_EQ(files_in_temp_folder().size(), 41u);
}

// Points the temporary-folder variable at a place where no file can be created, and expects both a
// session start and a whole-file upload to report it.
TEST_F(Uploads, AnUnusableTemporaryFolderIsReported)
{
    // Linux: a folder where nobody, root included, can create a file; Windows: a file.
    auto unusable = test::on_windows ? files::utf8_from_path(inputs() / "a-file") : std::string("/proc");
    // On Windows the variable names an ordinary file, created here, in place of a folder.
    if (test::on_windows)
        std::ofstream(inputs() / "a-file").put('x');
    test::set_environment(test::temp_folder_variable, unusable);
    auto refusal = failure_text(call("start_stream_upload", R"({"filename":"a.mp4","fileSize":1,"chunkSize":1})"));
    // The operating system's own error text sits between this fixed prefix and the suffix, so only
    // the ends are compared.
    EXPECT_TRUE(refusal.starts_with("Failed to create upload session for a.mp4: Failed to create temporary file: ")) << refusal;
    EXPECT_TRUE(refusal.ends_with(". Check temp directory permissions.")) << refusal;
    // The whole-file road reports the same failure with its own prefix.
    auto whole = failure_text(call("upload_complete_file_stream", R"({"filename":"a.mp4","fileData":[1]})"));
    EXPECT_TRUE(whole.starts_with("Failed to create temporary file for a.mp4: ")) << whole;
}

} // namespace
} // namespace reeltwine
