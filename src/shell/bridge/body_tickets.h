#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace reeltwine::bridge {

// A secret of 64 hex digits from the system's random source.
std::string new_secret();

// Whether `given` is `expected`, compared in time independent of where they differ, so
// that timing tells nothing about a secret. An empty secret matches nothing.
bool same_secret(std::string_view given, std::string_view expected);

// One-use passes for calls whose arguments are a call body. The relay asks for one, proving
// the call with the run's token; the page's world then posts the body to the app's scheme
// itself, so that its bytes are never copied from one script world into the other. A
// ticket is good for one call: the id and command it was issued for, taken once. Only the
// newest `capacity` wait; older ones lapse.
class BodyTickets {
public:
    static constexpr std::size_t capacity = 256;

    std::string issue(std::string_view call_id, std::string_view command);
    bool redeem(std::string_view ticket, std::string_view call_id, std::string_view command);

private:
    struct Issued {
        std::string ticket;
        std::string call_id;
        std::string command;
    };
    std::deque<Issued> m_issued;
};

} // namespace reeltwine::bridge
