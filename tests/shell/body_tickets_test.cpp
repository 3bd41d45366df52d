/*
 * Tests BodyTickets: an issued ticket is 64 lowercase hex characters, differs on each issue, and
 * redeems once for the call id and command it was issued for. Redeeming with the wrong call id or
 * command spends the ticket. Only the newest capacity tickets stay redeemable. same_secret matches
 * only equal, non-empty strings.
 */
#include "shell/bridge/body_tickets.h"

#include <gtest/gtest.h>

#include <string>

using namespace reeltwine::bridge;

TEST(BodyTickets, ATicketIsGoodForItsOwnCallOnce)
{
    BodyTickets tickets;
    auto const ticket = tickets.issue("7", "plugin:fs|write_file");
    EXPECT_EQ(ticket.size(), 64u);
    EXPECT_EQ(ticket.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(ticket, tickets.issue("7", "plugin:fs|write_file"));

    EXPECT_TRUE(tickets.redeem(ticket, "7", "plugin:fs|write_file"));
    EXPECT_FALSE(tickets.redeem(ticket, "7", "plugin:fs|write_file"));
    EXPECT_FALSE(tickets.redeem("", "7", "plugin:fs|write_file"));
}

TEST(BodyTickets, AWrongShowingSpendsTheTicket)
{
    struct Showing {
        char const* call_id;
        char const* command;
    };
    for (auto showing : {Showing{"8", "upload_chunk_stream"}, Showing{"9", "plugin:fs|write_file"}}) {
        BodyTickets tickets;
        auto const ticket = tickets.issue("8", "plugin:fs|write_file");
        EXPECT_FALSE(tickets.redeem(ticket, showing.call_id, showing.command)) << showing.call_id << showing.command;
        EXPECT_FALSE(tickets.redeem(ticket, "8", "plugin:fs|write_file"));
    }
    BodyTickets tickets;
    auto const ticket = tickets.issue("8", "greet");
    // Changing the last character gives a near-miss ticket. It is refused, yet the real ticket is
    // not spent by it.
    EXPECT_FALSE(tickets.redeem(ticket.substr(0, 63) + (ticket[63] == '0' ? "1" : "0"), "8", "greet"));
    EXPECT_TRUE(tickets.redeem(ticket, "8", "greet"));
}

TEST(BodyTickets, OnlyTheNewestWait)
{
    BodyTickets tickets;
    auto const oldest = tickets.issue("1", "greet");
    auto const next = tickets.issue("2", "greet");
    // Together with the two tickets above, this makes capacity tickets. The newest makes one more,
    // which pushes out the oldest.
    for (std::size_t i = 2; i < BodyTickets::capacity; ++i)
        tickets.issue(std::to_string(i + 1), "greet");
    auto const newest = tickets.issue("new", "greet");
    EXPECT_FALSE(tickets.redeem(oldest, "1", "greet"));
    EXPECT_TRUE(tickets.redeem(next, "2", "greet"));
    EXPECT_TRUE(tickets.redeem(newest, "new", "greet"));
}

TEST(Secrets, CompareWhole)
{
    EXPECT_TRUE(same_secret("abc", "abc"));
    for (std::string_view given : {"abd", "ab", "abcd", ""})
        EXPECT_FALSE(same_secret(given, "abc")) << given;
    // Empty secrets never match, not even each other.
    EXPECT_FALSE(same_secret("", ""));
}
