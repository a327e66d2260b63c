// Production runs of `auto`: with --wait one device after another as they are attached,
// each reported PASS or FAIL and appended to the run log of --log, with serial numbers
// when asked for; without --wait one device, logged.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/CliApp.h"
#include "cli/Commands.h"
#include "cli/ConsoleReporter.h"
#include "cli/JsonLines.h"
#include "device/Clock.h"
#include "device/QuorvelUsb.h"
#include "files/ProgramFile.h"
#include "files/ProgramFileLoad.h"
#include "isp/IspState.h"
#include "production/DeviceRun.h"
#include "production/RunLog.h"
#include "production/SerialNumbers.h"
#include "production/StationTally.h"

namespace {

// The detection's search interval: how often an empty port is looked at again.
constexpr unsigned kSearchIntervalMs = 300;

// The log and the serials of a run, opened before any device is touched.
struct Station {
    RunLog log;
    std::optional<SerialAllocator> serials;
    StationTally tally;
    uint64_t seq = 0;
};

int OpenStation(CliSession& session, const ProductionOptions& options, Station& station) {
    std::string error;
    if (!options.log.empty() && !station.log.Open(options.log, error)) {
        session.err << "quorvel-isp: --log: " << error << "; no device was touched\n";
        return kExitUsage;
    }
    if (options.serialStart.empty() && options.serialList.empty()) return kExitOk;
    if (options.log.empty()) {
        // The serial state lives beside the log, and a serial nobody recorded is lost.
        session.err << "quorvel-isp: serial numbers need --log FILE (their state is kept in FILE.serials)\n";
        return kExitUsage;
    }
    const std::optional<SerialSource> source =
        options.serialStart.empty() ? SerialSource::FromList(options.serialList, error)
                                    : SerialSource::FromStart(options.serialStart, error);
    if (!source) {
        session.err << "quorvel-isp: " << (options.serialStart.empty() ? "--serial-list: " : "--serial-start: ")
                    << error << "\n";
        return kExitUsage;
    }
    station.serials.emplace();
    if (!station.serials->Open(options.log + ".serials", *source, error)) {
        session.err << "quorvel-isp: " << error << "; no device was touched\n";
        return kExitUsage;
    }
    return kExitOk;
}

// Waits until a device is attached. Returns its path, or nothing when the run is to end
// (a stop, or a simulated line without more boards).
std::optional<std::string> WaitForDevice(CliSession& session) {
    while (!gStopRequest) {
        const std::vector<DeviceMatch> matches = session.Matches();
        if (!matches.empty()) return matches.front().path;
        if (session.SimulatedLineEnded()) return std::nullopt;
        CurrentClock().Sleep(kSearchIntervalMs);
    }
    return std::nullopt;
}

// Waits until the device at `path` is gone (a person takes the board off), or takes the
// board off the simulated line.
void WaitForRemoval(CliSession& session, const std::string& path) {
    if (session.RemoveSimulatedBoard(path)) return;
    while (!gStopRequest) {
        const std::vector<DeviceMatch> matches = session.Matches();
        if (std::none_of(matches.begin(), matches.end(),
                         [&](const DeviceMatch& m) { return m.path == path; }))
            return;
        CurrentClock().Sleep(kSearchIntervalMs);
    }
}

void ReportDevice(CliSession& session, const RunRecord& record) {
    if (JsonLines* json = session.Json()) {
        json->Emit({{"type", "device"},
                    {"seq", record.seq},
                    {"device", record.device},
                    {"ok", record.ok},
                    {"category", record.ok ? nlohmann::json() : nlohmann::json(record.category)},
                    {"message", record.message},
                    {"serial", record.serial ? nlohmann::json(*record.serial) : nlohmann::json()},
                    {"duration_ms", record.durationMs}});
        return;
    }
    if (record.ok) {
        session.out << "PASS " << record.device << (record.serial ? " serial " + *record.serial : "")
                    << "\n";
    } else {
        session.out << "FAIL " << record.device << " " << record.category
                    << (record.message.empty() ? "" : ": " + record.message) << "\n";
    }
    session.out.flush();
}

// A run on no device at all is logged too: the station saw nothing to program.
RunRecord NotFoundRecord(const ProductionOptions& options, uint64_t seq) {
    RunRecord record;
    record.seq = seq;
    record.image = options.file;
    record.length = gImageLength;
    record.ok = false;
    record.category = "not-found";
    record.message = "no device is available";
    record.time = std::chrono::system_clock::now();
    return record;
}

}  // namespace

int ProductionCommand(CliSession& session, const ProductionOptions& options) {
    const ProgramFileLoad load = LoadProgramFile(options.file);
    if (!load.ok) {
        session.err << "quorvel-isp: " << load.message << "\n";
        return kExitUsage;
    }
    const std::optional<AutoOptions> autoOptions = CheckedAutoOptions(session, options.flash, options.skip);
    if (!autoOptions) return kExitUsage;
    Station station;
    if (const int rc = OpenStation(session, options, station)) return rc;
    if (gStopRequest) return kExitFailed;

    DeviceRunSettings settings;
    settings.autoOptions = *autoOptions;
    settings.imageName = std::filesystem::path(options.file).filename().string();
    settings.checksum = load.checksum;
    settings.serials = station.serials ? &*station.serials : nullptr;
    settings.serialIn = options.serialInImage ? SerialTarget::Image : SerialTarget::Eeprom;

    const uint64_t stationStart = CurrentClock().NowMicros();
    int rc = kExitOk;
    while (!gStopRequest && (options.count == 0 || station.tally.Total() < options.count)) {
        const uint64_t cycleStart = CurrentClock().NowMicros();
        std::optional<std::string> path;
        if (options.wait) {
            path = WaitForDevice(session);
            if (!path) break;
        }
        RunRecord record;
        bool serialsOut = false;
        if (session.ConnectDevice() != kExitOk) {
            record = NotFoundRecord(options, ++station.seq);
        } else {
            ConsoleReporter report(session.out, options.flash.progressBar, session.Json());
            const DeviceRunOutcome outcome =
                RunProductionDevice(settings, gDevice.DevicePath(), ++station.seq, report);
            record = outcome.record;
            serialsOut = outcome.serialsExhausted;
        }
        ReportDevice(session, record);
        std::string error;
        if (station.log.IsOpen() && !station.log.Append(record, error)) {
            // No device is programmed unrecorded: the line stops here.
            session.err << "quorvel-isp: --log: " << error << "; stopped before the next device\n";
            rc = kExitUsage;
        }
        if (!record.ok && rc == kExitOk) rc = kExitFailed;
        if (serialsOut) session.err << "quorvel-isp: no serial number can be given; stopped\n";
        // The last device of --count ends the run at once: its removal is the person's.
        const bool last = options.count != 0 && station.tally.Total() + 1 >= options.count;
        // A stop ends the run here, too: no removal is waited for and no board attached.
        if (!options.wait || rc == kExitUsage || serialsOut || last || gStopRequest) {
            station.tally.Add(record.ok, CurrentClock().NowMicros() - cycleStart);
            break;
        }
        WaitForRemoval(session, *path);
        station.tally.Add(record.ok, CurrentClock().NowMicros() - cycleStart);
    }
    if (options.wait) {
        const uint64_t elapsed = CurrentClock().NowMicros() - stationStart;
        if (JsonLines* json = session.Json()) {
            const StationTally& t = station.tally;
            json->Emit({{"type", "summary"},
                        {"passed", t.Passed()},
                        {"failed", t.Failed()},
                        {"yield_percent", t.YieldPercent()},
                        {"devices_per_hour", t.DevicesPerHour(elapsed)},
                        {"median_cycle_ms", t.MedianCycleMicros() / 1000},
                        {"slowest_cycle_ms", t.SlowestCycleMicros() / 1000}});
        } else {
            session.out << station.tally.Summary(elapsed) << "\n";
        }
    }
    session.Data()["passed"] = station.tally.Passed();
    session.Data()["failed"] = station.tally.Failed();
    return rc;
}
