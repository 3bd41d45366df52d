// Feeds arbitrary bytes to the argument decoder as a call's JSON arguments: every kind
// and a record must either decode or refuse with a message, never crash or hang.
#include "app_base/record_kind.h"
#include "lib/argument_decoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine {

// Holds one field of each kind the decoder handles, plus an optional text and a byte array, so a
// record argument exercises every field decoder in one object.
struct FuzzRecord {
    std::uint32_t width = 0;
    std::uint64_t index = 0;
    std::string name;
    bool flag = false;
    std::optional<std::string> label;
    std::vector<std::uint8_t> data;
};

// Maps JSON member names to FuzzRecord fields for the decoder; each entry pairs a kind with a
// member pointer.
template <>
struct arguments::RecordFields<FuzzRecord> {
    static constexpr std::string_view name = "FuzzRecord";
    static constexpr auto fields = std::make_tuple(
        field<U32>("width", &FuzzRecord::width), field<U64>("index", &FuzzRecord::index), field<Text>("name", &FuzzRecord::name),
        field<Boolean>("flag", &FuzzRecord::flag), field<OptionalText>("label", &FuzzRecord::label),
        field<ByteArray>("data", &FuzzRecord::data));
};

} // namespace reeltwine

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace reeltwine;
    using namespace reeltwine::arguments;
    // Static, so the application is built once per process rather than once per input.
    static AppHandle const app(std::make_shared<Application const>(Application{}));

    // Input that cannot form a call stops here; only calls that were built reach the decoders.
    auto call = make_command_call("fuzz", JsonArguments{std::string(reinterpret_cast<char const*>(data), size)}, app);
    if (call.is_error())
        return 0;
    // Each key is tried as every kind, so a member of one type is also decoded as each wrong type.
    // The empty key is one of the names tried. Results are discarded: only crashes and hangs
    // count.
    for (auto key : {"a", "b", "c", "fileData", "request", ""}) {
        (void)decode_argument(call.value(), Arg<Text>{key});
        (void)decode_argument(call.value(), Arg<U64>{key});
        (void)decode_argument(call.value(), Arg<U32>{key});
        (void)decode_argument(call.value(), Arg<Boolean>{key});
        (void)decode_argument(call.value(), Arg<OptionalText>{key});
        (void)decode_argument(call.value(), Arg<ByteArray>{key});
        (void)decode_argument(call.value(), Arg<Optional<RecordKind<FuzzRecord>>>{key});
    }
    return 0;
}
