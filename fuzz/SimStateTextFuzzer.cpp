// Feeds arbitrary text to the parser of the simulated chip's chip.txt, fault lines
// included. Besides the sanitizers' checks: a rejected text names its bad line by a
// number within the text, and an accepted one can be applied to a chip (registers,
// slaves and faults) and survives being parsed again with a comment and Windows line ends
// added.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/Clock.h"
#include "sim/SimulatedChip.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string WithWindowsLineEnds(const std::string& text) {
    std::string out = "# added\r\n";
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimulatedChip::SavedState state;
    std::string error;
    if (!SimulatedChip::ParseStateText(text, state, error)) {
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        const size_t number = std::strtoul(error.c_str(), nullptr, 10);
        Check(number >= 1 && number <= lines);
        Check(error.find(": bad line: ") != std::string::npos);
        return 0;
    }
    // A line that already ends in '\r' would end in "\r\r": only texts without one.
    if (text.find('\r') == std::string::npos) {
        SimulatedChip::SavedState again;
        Check(SimulatedChip::ParseStateText(WithWindowsLineEnds(text), again, error));
        Check(again.faults.size() == state.faults.size());
        Check(again.registers == state.registers && again.slaveRegisters == state.slaveRegisters);
    }
    static VirtualClock clock;
    static SimulatedChip chip(clock);
    chip.ResetToDefaults();
    for (const auto& [bank, reg, value] : state.registers) chip.SetRegister(bank, reg, value);
    for (const auto& [address, reg, value] : state.slaveRegisters)
        chip.SetI2cSlaveRegister(address, reg, value);
    for (const SimulatedChip::FaultLine& fault : state.faults) chip.ApplyFault(fault);
    return 0;
}
