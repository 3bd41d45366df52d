// Uploads whose byte arrays come as raw bytes beside the JSON text, as the window's page
// sends them.
#include "upload_test_support.h"

namespace reeltwine {
namespace {

using namespace testing;

// Every byte value, and both ends more than once.
std::vector<std::uint8_t> edge_bytes()
{
    // Gives 260 bytes: the four-byte prefix, then 255 counting down to 0.
    std::vector<std::uint8_t> bytes{0x00, 0xff, 0x00, 0xff};
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(255 - i));
    return bytes;
}

// A call whose single "[]" stands for `bytes`.
Answer call_attached(std::string const& command, std::string const& text, std::vector<std::uint8_t> bytes)
{
    // The single attachment's offset is where the first "[]" begins in the text.
    return call_with_payload(command, JsonArguments{text, {{text.find("[]"), std::move(bytes)}}});
}

using AttachedUploads = UploadTest;

// The whole upload answers the saved path. The chunked session declares 520 bytes in 260-byte
// chunks and sends the same bytes twice, the second time marked final, so the file must hold them
// twice in order.
TEST_F(AttachedUploads, WholeAndChunkedFilesArriveByteForByte)
{
    allow_leftover_files();
    auto const bytes = edge_bytes();
    auto whole = answer_document(call_attached("upload_complete_file_stream", R"({"filename":"clip.mp4","fileData":[]})", bytes));
    EXPECT_EQ(file_bytes(whole.root().as_string()), bytes);

    auto session = answer_document(call("start_stream_upload", R"({"filename":"chunked.mp4","fileSize":)" +
                                                                  std::to_string(2 * bytes.size() + 0) + R"(,"chunkSize":)" +
                                                                  std::to_string(bytes.size()) + "}"));
    // `json_text` quotes the session id again so it can be spliced into each chunk request.
    std::string const id = json_text(session.root_member("upload_id")->as_string());
    call_attached("upload_chunk_stream", R"({"request":{"upload_id":)" + id + R"(,"chunk_index":0,"chunk_data":[],"is_final_chunk":false}})",
                  bytes);
    auto last = answer_document(call_attached(
        "upload_chunk_stream", R"({"request":{"upload_id":)" + id + R"(,"chunk_index":1,"chunk_data":[],"is_final_chunk":true}})", bytes));
    auto expected = bytes;
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(file_bytes(last.root_member("file_path")->as_string()), expected);
}

// Attached bytes where base64 text is expected must fail exactly like the same bytes written as
// numbers. An unsupported extension is refused before the bytes matter.
TEST_F(AttachedUploads, AreRefusedWithTheTextsOfTheSameArgumentsWrittenAsNumbers)
{
    // Bytes where a text is expected, as numbers and attached.
    std::vector<std::uint8_t> const bytes{1, 2, 3};
    EXPECT_EQ(failure_text(call_attached("upload_and_load_video", R"({"filename":"a.mp4","fileData":[]})", bytes)),
              failure_text(call("upload_and_load_video", R"({"filename":"a.mp4","fileData":[1,2,3]})")));
    EXPECT_EQ(failure_text(call_attached("upload_complete_file_stream", R"({"filename":"a.txt","fileData":[]})", bytes)),
              "Unsupported video format");
}

// Offset 1 lands on the opening quote of "filename", not on an empty array. The whole call is
// refused with the attachment's index and offset, and no file reaches the temporary folder.
TEST_F(AttachedUploads, AnArrayAttachedAnywhereButAnEmptyArrayRefusesTheCall)
{
    std::string const text = R"({"filename":"a.mp4","fileData":[]})";
    auto refusal = failure_text(call_with_payload("upload_complete_file_stream", JsonArguments{text, {{1, {1}}}}));
    EXPECT_EQ(refusal, "invalid args for command `upload_complete_file_stream`: invalid JSON arguments: attached byte array 0 at offset 1 does not "
                       "stand at an empty array");
    EXPECT_TRUE(files_in_temp_folder().empty());
}

} // namespace
} // namespace reeltwine
