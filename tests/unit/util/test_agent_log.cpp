/*
 * Checks the agent log helpers. AgentLogPath puts "X_" before the executable's name, unless it
 * already starts with that exact-case prefix, and swaps its last extension for ".log".
 * AgentLogLine joins time, number, marker and name, ending in CRLF.
 */
#include <gtest/gtest.h>

#include "util/AgentLog.h"

TEST(AgentLogFile, NamedAfterTheXCopy) {
    EXPECT_EQ(AgentLogPath("C:\\App\\Agent.exe"), "C:\\App\\X_Agent.log");
    EXPECT_EQ(AgentLogPath("C:\\App\\X_Agent.exe"), "C:\\App\\X_Agent.log");
    EXPECT_EQ(AgentLogPath("C:\\App\\x_agent.exe"), "C:\\App\\X_x_agent.log");  // compared with case
    EXPECT_EQ(AgentLogPath("C:\\App\\Agent.v2.exe"), "C:\\App\\X_Agent.v2.log");
}

TEST(AgentLogFile, LineLayout) {
    EXPECT_EQ(AgentLogLine("08/12/26 10:11:12", 42, " X ", "WinMain"), "08/12/26 10:11:12    42 X WinMain\r\n");
    EXPECT_EQ(AgentLogLine("08/12/26 10:11:12", 1234567, "   ", ""), "08/12/26 10:11:12 1234567   \r\n");
}
