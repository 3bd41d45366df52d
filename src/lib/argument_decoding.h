#pragma once

#include "app_base/argument_kinds.h"
#include "lib/call_arguments.h"
#include "lib/page_call.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace reeltwine {

// What a command task has to work with once the call reached it.
struct CommandCall {
    std::string_view command;
    arguments::CallArguments arguments;
    AppHandle app;
    json::Writer::ByteArrayForm answer_form = json::Writer::ByteArrayForm::Numbers;
};

// A named argument of a given kind.
template <class Kind>
struct Arg {
    std::string_view key;
};

// The handle of the calling application, supplied by the framework and never read from JSON.
struct AppArg {
    using Type = AppHandle;
};

// Readies a taken call for decoding; JSON arguments that are not valid JSON refuse the call.
Result<CommandCall> make_command_call(std::string_view command, CallPayload payload, AppHandle app,
                                      json::Writer::ByteArrayForm answer_form = json::Writer::ByteArrayForm::Numbers);

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason);

template <class Kind>
Result<typename Kind::Type> decode_argument(CommandCall const& call, Arg<Kind> const& argument)
{
    auto refuse = [&](std::string_view reason) {
        return Error{invalid_args_message(argument.key, call.command, reason)};
    };
    if (call.arguments.is_bytes_payload()) {
        return refuse("command " + std::string(call.command) + " expected a value for key " + std::string(argument.key) +
                      " but the IPC call used a bytes payload");
    }
    auto found = call.arguments.find(argument.key);
    if constexpr (Kind::is_optional) {
        if (!found || found->is_null())
            return typename Kind::Type{};
    }
    if (!found)
        return refuse("command " + std::string(call.command) + " missing required key " + std::string(argument.key));
    auto decoded = Kind::from_json(*found);
    if (decoded.is_error())
        return refuse(decoded.error().message);
    return decoded.release_value();
}

inline Result<AppHandle> decode_argument(CommandCall const& call, AppArg) { return call.app; }

// Bytes that came attached to the call are handed to the command, not copied: each
// argument is decoded once.
inline Result<std::vector<std::uint8_t>> decode_argument(CommandCall& call, Arg<arguments::ByteArray> const& argument)
{
    if (auto taken = call.arguments.take_attached_bytes(argument.key))
        return std::move(*taken);
    return decode_argument(std::as_const(call), argument);
}

template <class Argument>
using DecodedType = typename decltype(decode_argument(std::declval<CommandCall const&>(), std::declval<Argument const&>()))::ValueType;

// Decodes the arguments one at a time in order; the first that fails ends the decoding.
template <class Call, class... Arguments>
    requires std::same_as<std::remove_cvref_t<Call>, CommandCall>
Result<std::tuple<DecodedType<Arguments>...>> decode_arguments(Call&& call, Arguments const&... arguments)
{
    std::tuple<std::optional<DecodedType<Arguments>>...> slots;
    std::optional<Error> failure;
    auto decode_one = [&](auto& slot, auto const& argument) {
        auto decoded = decode_argument(call, argument);
        if (decoded.is_error()) {
            failure = decoded.release_error();
            return false;
        }
        slot.emplace(decoded.release_value());
        return true;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(decode_one(std::get<I>(slots), arguments) && ...);
    }(std::index_sequence_for<Arguments...>{});
    if (failure)
        return std::move(*failure);
    return std::apply([](auto&... slot) { return std::tuple<DecodedType<Arguments>...>(std::move(*slot)...); }, slots);
}

} // namespace reeltwine
