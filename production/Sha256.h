#pragma once
// SHA-256 of a byte block, as 64 lower-case hexadecimal digits: the run log names the exact
// bytes a device was given, so a factory system can tell two builds with one checksum apart.

#include <cstddef>
#include <cstdint>
#include <string>

std::string Sha256Hex(const uint8_t* data, size_t size);
