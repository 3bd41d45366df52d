/*
 * Tests how decode_argument and decode_arguments read named values out of a command call into C++
 * values chosen by an argument kind, and the exact text of each refusal. Every call goes to the
 * command probe on the test app and is built from a JSON arguments text, optionally with byte
 * arrays attached at offsets in that text, or from a raw bytes payload. A refusal names the key
 * and the command and then gives the reason: "invalid type" marks a JSON value of the wrong kind,
 * and "invalid value" marks one of the right kind that is out of range.
 */
#include "app_base/record_kind.h"
#include "lib/argument_decoding.h"
#include "support/command_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace reeltwine {

struct ProbeRecord {
    std::uint32_t width = 0;
    std::string name;
    std::optional<std::string> label;
    std::vector<std::uint8_t> data;
};

// The order of the fields sets the element order of the array form, four elements here, and name
// is the text refusals use. label is OptionalText, so an object may leave it out, while width,
// name and data are required.
template <>
struct arguments::RecordFields<ProbeRecord> {
    static constexpr std::string_view name = "ProbeRecord";
    static constexpr auto fields = std::make_tuple(field<U32>("width", &ProbeRecord::width), field<Text>("name", &ProbeRecord::name),
                                                   field<OptionalText>("label", &ProbeRecord::label),
                                                   field<ByteArray>("data", &ProbeRecord::data));
};

namespace {

using namespace arguments;

CommandCall probe_call(CallPayload payload)
{
    return make_command_call("probe", std::move(payload), testing::test_app()).release_value();
}

// Gives "<accepted>" on success, so a value wrongly let through fails the comparison as text
// instead of reading an error that is not there.
template <class Kind>
std::string refusal(std::string const& arguments_json)
{
    auto decoded = decode_argument(probe_call(JsonArguments{arguments_json}), Arg<Kind>{"value"});
    if (decoded.has_value())
        return "<accepted>";
    return decoded.error().message;
}

std::string prefixed(std::string const& reason) { return "invalid args `value` for command `probe`: " + reason; }

struct RefusalCase {
    std::string arguments;
    std::string reason;
};

TEST(ArgumentDecoding, UnsignedIntegersRefuseFractionsExponentsSignsAndOverflow)
{
    // 3.0 and 1e2 count as floating point even though they are whole, shown as 3.0 and 100.0. -0
    // is taken as floating point -0.0, not integer 0, while -1 and 4294967296 are integers out of
    // u32 range.
    std::vector<RefusalCase> const u32_cases{
        {R"({"value":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"value":1e2})", "invalid type: floating point `100.0`, expected u32"},
        {R"({"value":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"value":-0})", "invalid type: floating point `-0.0`, expected u32"},
        {R"({"value":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"value":"5"})", "invalid type: string \"5\", expected u32"},
        {R"({"value":true})", "invalid type: boolean `true`, expected u32"},
        {R"({"value":null})", "invalid type: null, expected u32"},
        {R"({"value":[1]})", "invalid type: sequence, expected u32"},
        {R"({"value":{}})", "invalid type: map, expected u32"},
        {R"({})", "command probe missing required key value"},
    };
    for (auto const& [arguments, reason] : u32_cases)
        EXPECT_EQ(refusal<U32>(arguments), prefixed(reason)) << arguments;

    // The smallest 64-bit integer is held as an integer, so it is refused as out of range. 2^64 no
    // longer fits and is taken as floating point, printed as 18446744073709552000.0.
    std::vector<RefusalCase> const u64_cases{
        {R"({"value":-9223372036854775808})", "invalid value: integer `-9223372036854775808`, expected u64"},
        {R"({"value":18446744073709551616})", "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"value":0.5})", "invalid type: floating point `0.5`, expected u64"},
    };
    for (auto const& [arguments, reason] : u64_cases)
        EXPECT_EQ(refusal<U64>(arguments), prefixed(reason)) << arguments;

    // The edges are accepted: 4294967295 for u32, 18446744073709551615 for u64, and 0.
    auto call = probe_call(JsonArguments{R"({"a":4294967295,"b":18446744073709551615,"c":0})"});
    EXPECT_EQ(decode_argument(call, Arg<U32>{"a"}).value(), 4294967295u);
    EXPECT_EQ(decode_argument(call, Arg<U64>{"b"}).value(), 18446744073709551615u);
    EXPECT_EQ(decode_argument(call, Arg<U32>{"c"}).value(), 0u);
}

TEST(ArgumentDecoding, TextsAndBooleansTakeOnlyTheirOwnJsonType)
{
    EXPECT_EQ(refusal<Text>(R"({"value":5})"), prefixed("invalid type: integer `5`, expected a string"));
    EXPECT_EQ(refusal<Text>(R"({"value":null})"), prefixed("invalid type: null, expected a string"));
    EXPECT_EQ(refusal<Boolean>(R"({"value":"true"})"), prefixed("invalid type: string \"true\", expected a boolean"));
    EXPECT_EQ(refusal<Boolean>(R"({"value":1})"), prefixed("invalid type: integer `1`, expected a boolean"));
    // A refused text is shown escaped, so what was sent cannot change the shape of the message.
    EXPECT_EQ(refusal<Boolean>(R"({"value":"a\"b\\c\nd"})"), prefixed(R"(invalid type: string "a\"b\\c\nd", expected a boolean)"));

    // When a key repeats, the last value is the one decoded.
    auto call = probe_call(JsonArguments{R"({"value":"caf\u00e9 \ud83d\ude00","value":"last wins","flag":false})"});
    EXPECT_EQ(decode_argument(call, Arg<Text>{"value"}).value(), "last wins");
    EXPECT_EQ(decode_argument(call, Arg<Boolean>{"flag"}).value(), false);
    EXPECT_EQ(decode_argument(probe_call(JsonArguments{R"({"value":"caf\u00e9 \ud83d\ude00"})"}), Arg<Text>{"value"}).value(),
              "caf\xc3\xa9 \xf0\x9f\x98\x80");
}

TEST(ArgumentDecoding, OptionalTextTakesAbsenceAndNullAsNone)
{
    // An absent key, null, and arguments that are not an object all give none without a refusal.
    for (std::string arguments : {R"({})", R"({"value":null})", R"([])", R"("not an object")"}) {
        auto decoded = decode_argument(probe_call(JsonArguments{arguments}), Arg<OptionalText>{"value"});
        ASSERT_TRUE(decoded.has_value()) << arguments;
        EXPECT_FALSE(decoded.value().has_value()) << arguments;
    }
    // An empty string is a value, not none.
    EXPECT_EQ(decode_argument(probe_call(JsonArguments{R"({"value":""})"}), Arg<OptionalText>{"value"}).value(), std::optional<std::string>(""));
    EXPECT_EQ(refusal<OptionalText>(R"({"value":5})"), prefixed("invalid type: integer `5`, expected a string"));
}

TEST(ArgumentDecoding, ByteArraysTakeOnlyIntegersUpTo255)
{
    EXPECT_EQ(decode_argument(probe_call(JsonArguments{R"({"value":[0, 1,255 ,7]})"}), Arg<ByteArray>{"value"}).value(),
              (std::vector<std::uint8_t>{0, 1, 255, 7}));
    EXPECT_EQ(decode_argument(probe_call(JsonArguments{R"({"value":[]})"}), Arg<ByteArray>{"value"}).value(), std::vector<std::uint8_t>{});
    // A string is not accepted as a byte array, and each element must be an integer from 0 to 255:
    // 256, -1 and 1.0 are refused.
    std::vector<RefusalCase> const cases{
        {R"({"value":"AAAA"})", "invalid type: string \"AAAA\", expected a sequence"},
        {R"({"value":[1,256]})", "invalid value: integer `256`, expected u8"},
        {R"({"value":[300]})", "invalid value: integer `300`, expected u8"},
        {R"({"value":[-1]})", "invalid value: integer `-1`, expected u8"},
        {R"({"value":[1.0]})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"value":[1,"2"]})", "invalid type: string \"2\", expected u8"},
        {R"({"value":[null]})", "invalid type: null, expected u8"},
        {R"({"value":{"0":1}})", "invalid type: map, expected a sequence"},
    };
    for (auto const& [arguments, reason] : cases)
        EXPECT_EQ(refusal<ByteArray>(arguments), prefixed(reason)) << arguments;
}

TEST(ArgumentDecoding, RecordsComeAsObjectsOrArraysOfFieldsInOrder)
{
    using Probe = RecordKind<ProbeRecord>;
    // In object form, fields may come in any order, unknown members are skipped however deeply
    // they nest, and an absent label is left as none.
    auto from_object = decode_argument(probe_call(JsonArguments{R"({"value":{"data":[9],"name":"n","width":640,"extra":{"x":[1]}}})"}),
                                       Arg<Probe>{"value"});
    ASSERT_TRUE(from_object.has_value()) << from_object.error().message;
    EXPECT_EQ(from_object->width, 640u);
    EXPECT_EQ(from_object->name, "n");
    EXPECT_FALSE(from_object->label.has_value());
    EXPECT_EQ(from_object->data, std::vector<std::uint8_t>{9});

    // In array form, elements are taken by position in field order: width, name, label, data.
    auto from_array = decode_argument(probe_call(JsonArguments{R"({"value":[1,"n","l",[2,3]]})"}), Arg<Probe>{"value"});
    ASSERT_TRUE(from_array.has_value()) << from_array.error().message;
    EXPECT_EQ(from_array->label, std::optional<std::string>("l"));

    // The first absent required field in field order is named. Values are checked as they are
    // read, so width -1 before a second width is refused as a bad value, while width 1 followed by
    // width -1 is refused as a duplicate before the second value is looked at. A repeated unknown
    // member such as extra passes. Arrays shorter or longer than four are refused by length, but a
    // bad first element is reported before the length of a five-element array.
    std::vector<RefusalCase> const cases{
        {R"({"value":{"name":"n","data":[]}})", "missing field `width`"},
        {R"({"value":{"width":1}})", "missing field `name`"},
        {R"({"value":{"width":"1","name":5}})", "invalid type: string \"1\", expected u32"},
        {R"({"value":{"width":-1,"width":1,"name":"n","data":[]}})", "invalid value: integer `-1`, expected u32"},
        {R"({"value":{"width":1,"name":"n","width":1,"data":[]}})", "duplicate field `width`"},
        {R"({"value":{"width":1,"width":-1,"name":"n","data":[]}})", "duplicate field `width`"},
        {R"({"value":{"width":1,"name":"n","data":[],"extra":1,"extra":2,"name":"m"}})", "duplicate field `name`"},
        {R"({"value":[1,"n",null]})", "invalid length 3, expected struct ProbeRecord with 4 elements"},
        {R"({"value":[]})", "invalid length 0, expected struct ProbeRecord with 4 elements"},
        {R"({"value":[1,"n",null,[],5]})", "invalid length 5, expected fewer elements in array"},
        {R"({"value":["1","n",null,[],5]})", "invalid type: string \"1\", expected u32"},
        {R"({"value":"x"})", "invalid type: string \"x\", expected struct ProbeRecord"},
        {R"({"value":7})", "invalid type: integer `7`, expected struct ProbeRecord"},
    };
    for (auto const& [arguments, reason] : cases)
        EXPECT_EQ(refusal<Probe>(arguments), prefixed(reason)) << arguments;

    auto none = decode_argument(probe_call(JsonArguments{R"({"value":null})"}), Arg<Optional<Probe>>{"value"});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST(ArgumentDecoding, ArgumentsAreDecodedInOrderAndTheFirstFailureIsNamed)
{
    // Both values are wrong but only count is named, because arguments are decoded in the order
    // given and decoding stops at the first failure.
    auto call = probe_call(JsonArguments{R"({"count":"x","flag":"y"})"});
    auto decoded = decode_arguments(call, Arg<U64>{"count"}, Arg<Boolean>{"flag"});
    ASSERT_TRUE(decoded.is_error());
    EXPECT_EQ(decoded.error().message, "invalid args `count` for command `probe`: invalid type: string \"x\", expected u64");

    // Key order in the JSON does not matter; the tuple follows the order of the Arg list.
    auto both = decode_arguments(probe_call(JsonArguments{R"({"flag":true,"count":3})"}), Arg<U64>{"count"}, Arg<Boolean>{"flag"});
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(std::get<0>(both.value()), 3u);
    EXPECT_TRUE(std::get<1>(both.value()));
}

TEST(ArgumentDecoding, AttachedBytesReachTheCommandIntactAndTheLastOfARepeatedKeyWins)
{
    // The two arrays have different lengths and fill patterns, so a swapped, shortened or shifted
    // array fails the comparison.
    std::vector<std::uint8_t> first(300000), last(70000);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < last.size(); ++i)
        last[i] = static_cast<std::uint8_t>(255 - i % 251);
    std::string const text = R"({"data":[],"name":"clip.mp4","data":[]})";
    // Each attachment sits at the offset of an empty [] in the text: find gives the first data key
    // and rfind the second, which is the one decoded.
    auto call = probe_call(JsonArguments{text, {{text.find("[]"), first}, {text.rfind("[]"), last}}});
    auto decoded = decode_arguments(call, Arg<Text>{"name"}, Arg<ByteArray>{"data"});
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(std::get<0>(decoded.value()), "clip.mp4");
    EXPECT_EQ(std::get<1>(decoded.value()), last);

    // Inside a record the bytes are read where they stand.
    std::string const record = R"({"value":{"width":2,"name":"n","data":[]}})";
    auto in_record = decode_arguments(probe_call(JsonArguments{record, {{record.find("[]"), first}}}),
                                      Arg<RecordKind<ProbeRecord>>{"value"});
    ASSERT_TRUE(in_record.has_value()) << in_record.error().message;
    EXPECT_EQ(std::get<0>(in_record.value()).data, first);
}

TEST(ArgumentDecoding, ABytesPayloadHoldsNoKeys)
{
    // A bytes payload has no keys, so even OptionalText is refused instead of taking absence as
    // none.
    auto call = probe_call(RawBytesPayload{{1, 2}});
    for (auto message : {decode_argument(call, Arg<Text>{"value"}).error().message,
                         decode_argument(call, Arg<OptionalText>{"value"}).error().message}) {
        EXPECT_EQ(message, prefixed("command probe expected a value for key value but the IPC call used a bytes payload"));
    }
}

TEST(ArgumentDecoding, ArgumentsThatAreNotAnObjectHoldNoKeys)
{
    // Arguments that are an array or a string hold no keys, so a required key is reported missing.
    EXPECT_EQ(refusal<Text>(R"(["value","x"])"), prefixed("command probe missing required key value"));
    EXPECT_EQ(refusal<Text>(R"("value")"), prefixed("command probe missing required key value"));
}

} // namespace
} // namespace reeltwine
