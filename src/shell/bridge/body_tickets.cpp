#include "shell/bridge/body_tickets.h"

#include "common/hex_text.h"
#include "common/system_random.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace reeltwine::bridge {

std::string new_secret()
{
    std::array<std::uint8_t, 32> bytes{};
    fill_random(bytes.data(), bytes.size());
    return lower_hex(bytes);
}

bool same_secret(std::string_view given, std::string_view expected)
{
    if (given.size() != expected.size() || expected.empty())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

std::string BodyTickets::issue(std::string_view call_id, std::string_view command)
{
    if (m_issued.size() == capacity)
        m_issued.pop_front();
    m_issued.push_back(Issued{.ticket = new_secret(), .call_id = std::string(call_id), .command = std::string(command)});
    return m_issued.back().ticket;
}

bool BodyTickets::redeem(std::string_view ticket, std::string_view call_id, std::string_view command)
{
    // Every waiting ticket is compared in full, so that how long the search takes tells
    // nothing about which one came close.
    auto found = m_issued.end();
    for (auto it = m_issued.begin(); it != m_issued.end(); ++it) {
        if (same_secret(ticket, it->ticket))
            found = it;
    }
    if (found == m_issued.end())
        return false;
    bool const for_this_call = found->call_id == call_id && found->command == command;
    m_issued.erase(found); // taken even when misused: a ticket shown once is spent
    return for_this_call;
}

} // namespace reeltwine::bridge
