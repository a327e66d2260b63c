#pragma once
// The ISP page's result area (lblRunResult): green after a run that passed, red after one
// that failed or was stopped, neutral while a run goes on (and before the first). Its
// colours are fixed, not taken from the palette, so they read the same under a light or a
// dark style. The production counters sit beside it.

#include <QLabel>
#include <string>

#include "isp/AutoVerdict.h"

// Shows a run's verdict: its text ("PASS", "FAIL: <first cause>", "STOPPED: ...") on
// green for RunOutcome::Passed, on red for every other outcome.
void ShowRunResult(QLabel* area, const AutoVerdict& verdict);

// Shows a note on the neutral colour: "Running...", "Stopping...", or nothing.
void ShowRunNote(QLabel* area, const std::string& text);

// The fixed colours: background and text for each shade.
struct ResultColours {
    const char* background;
    const char* text;
};
inline constexpr ResultColours kPassedColours{"#1e7b34", "#ffffff"};
inline constexpr ResultColours kFailedColours{"#b3261e", "#ffffff"};
inline constexpr ResultColours kNeutralColours{"#e6e6e6", "#1a1a1a"};
