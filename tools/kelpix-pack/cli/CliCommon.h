// What the subcommands of kelpix-pack share: the usage line after an error,
// number options, whole-file writes and the progress line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ProgressLine.h"

namespace PackCli {

// The subcommand the parser got to, for the hint after an error.
std::string& CommandName();
// Prints the error and where to find help; returns exit code 2.
int Usage(const std::string& error);
// Decimal or 0x hex, with an optional K, M or G (binary) suffix.
bool ParseNumber(const std::string& text, uint64_t& value, bool allowSuffix);
// A number option given as text: false with the message in err.
bool NumberOption(const char* name, const std::string& text, uint64_t& value, bool suffix, uint64_t max,
                  std::string& err);
bool WriteFile(const std::string& path, const std::string& data);
// A progress line on standard error, shown only on a terminal and not when quiet.
std::unique_ptr<Pack::ProgressMeter> MakeMeter(bool quiet);

}  // namespace PackCli
