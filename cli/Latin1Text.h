#pragma once
// Texts of the command line for the fields that keep one byte a character: the strings of
// a firmware image's table and of the chip's EEPROM. Both hold Latin-1, as the window
// stores them (it takes no character beyond it).

#include <optional>
#include <string>

// The Latin-1 bytes of an argument: UTF-8 text (a Linux terminal's) is converted, one
// byte a character; bytes that are not UTF-8 (a Windows console's code page, a Latin-1
// terminal) are taken as they are. Nothing, with the character named in `why`, when the
// text holds a character beyond Latin-1.
std::optional<std::string> Latin1FromArgument(const std::string& text, std::string& why);
