#include "production/RunRecord.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

std::string UtcMillisText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    const auto secs = floor<seconds>(sinceEpoch);
    const int millis = static_cast<int>(duration_cast<milliseconds>(sinceEpoch - secs).count());
    // Days and seconds of the day by hand: gmtime is neither thread-safe nor the same
    // function on every system.
    const auto day = floor<days>(secs);
    const year_month_day date{sys_days{day}};
    const hh_mm_ss<seconds> clock{secs - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()), millis);
    return text;
}

std::string RunRecordLine(const RunRecord& r) {
    nlohmann::ordered_json line;
    line["time"] = UtcMillisText(r.time);
    line["seq"] = r.seq;
    line["device"] = r.device;
    line["flash_id"] = r.flashId ? nlohmann::ordered_json(*r.flashId) : nlohmann::ordered_json();
    line["image"] = r.image;
    line["length"] = r.length;
    line["checksum"] = r.checksum;
    line["sha256"] = r.sha256;
    line["serial"] = r.serial ? nlohmann::ordered_json(*r.serial) : nlohmann::ordered_json();
    line["ok"] = r.ok;
    line["category"] = r.ok ? nlohmann::ordered_json() : nlohmann::ordered_json(r.category);
    line["message"] = r.message;
    line["duration_ms"] = r.durationMs;
    line["version"] = r.version;
    // ensure_ascii: a file name in any encoding still gives one valid line; invalid
    // UTF-8 is replaced rather than thrown on.
    return line.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
