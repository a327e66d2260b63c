/*
 * Writes and reads the lines of a recorded session. HeaderLine and CallLine turn a header or one
 * call into a single JSON object, and ParseHeaderLine and ParseCallLine turn such a line back,
 * checking every field they read. The field readers in the anonymous namespace throw FieldError
 * naming the bad field. Only the two parsers catch it, turning it into the `error` text and an
 * empty result. Bytes are written in lower case by LowerHex and read back in either case by
 * ParseHex. Codes and failures have text forms that round-trip through CodeText with strtoul, and
 * through FailureName with ParseFailure.
 */
#include "recording/SessionFormat.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "recording/RequestText.h"

using nlohmann::json;

namespace {

// Refused breaks out to the final return, so any value outside the three named cases also reads
// "refused".
const char* FailureName(IoFailure failure) {
    switch (failure) {
        case IoFailure::TimedOut: return "timed-out";
        case IoFailure::Gone: return "gone";
        case IoFailure::Refused: break;
    }
    return "refused";
}

// The names are exact and case-sensitive, the inverse of FailureName. Any other text gives
// nothing, which ReadIoctl reports as a bad "failure" field.
std::optional<IoFailure> ParseFailure(const std::string& name) {
    if (name == "refused") return IoFailure::Refused;
    if (name == "timed-out") return IoFailure::TimedOut;
    if (name == "gone") return IoFailure::Gone;
    return std::nullopt;
}

std::string CodeText(uint32_t code) {
    char text[16];
    // Lower-case, with at least six digits: 0x22 becomes "0x000022".
    std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(code));
    return text;
}

// Field readers that throw a message naming the field, caught by the parsers.
struct FieldError {
    std::string message;
};

const json& Field(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw FieldError{std::string("no \"") + name + "\""};
    return *it;
}

std::string Text(const json& object, const char* name) {
    const json& value = Field(object, name);
    if (!value.is_string()) throw FieldError{std::string("\"") + name + "\" is not a string"};
    return value.get<std::string>();
}

bool Flag(const json& object, const char* name) {
    const json& value = Field(object, name);
    if (!value.is_boolean()) throw FieldError{std::string("\"") + name + "\" is not true or false"};
    return value.get<bool>();
}

// Only a non-negative integer passes. A negative number or a fraction such as 3.5 in the file is
// refused rather than converted.
uint64_t Number(const json& object, const char* name) {
    const json& value = Field(object, name);
    if (!value.is_number_unsigned())
        throw FieldError{std::string("\"") + name + "\" is not a whole number"};
    return value.get<uint64_t>();
}

std::vector<uint8_t> Bytes(const json& object, const char* name) {
    const std::optional<std::vector<uint8_t>> bytes = ParseHex(Text(object, name));
    if (!bytes) throw FieldError{std::string("\"") + name + "\" is not hex bytes"};
    return *bytes;
}

// Non-string items are skipped while collecting, so a count that differs from the array's size
// reveals a mixed list. An empty array gives an empty list.
std::vector<std::string> Texts(const json& object, const char* name) {
    const json& value = Field(object, name);
    std::vector<std::string> texts;
    if (value.is_array())
        for (const json& item : value)
            if (item.is_string()) texts.push_back(item.get<std::string>());
    if (!value.is_array() || texts.size() != value.size())
        throw FieldError{std::string("\"") + name + "\" is not a list of strings"};
    return texts;
}

std::optional<json> ParseObject(const std::string& line, std::string& error) {
    // The final false turns off exceptions, so bad JSON yields a discarded value instead of
    // throwing. A valid non-object such as [] or 5 is refused as well.
    json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    return object;
}

RecordedCall ReadIoctl(const json& object) {
    RecordedCall call;
    call.kind = RecordedCall::Kind::Ioctl;
    call.handle = Number(object, "handle");
    const std::string code = Text(object, "code");
    char* end = nullptr;
    // With base 16, strtoul accepts the "0x" prefix that CodeText writes, so "0x000022" reads back
    // as 0x22. `end` must reach the string's end, so trailing text such as "0x22z" is refused. The
    // UINT32_MAX test refuses codes wider than the field.
    const unsigned long value = std::strtoul(code.c_str(), &end, 16);
    if (code.empty() || *end != '\0' || value > UINT32_MAX)
        throw FieldError{"\"code\" is not a hex number"};
    call.code = static_cast<uint32_t>(value);
    call.in = Bytes(object, "in");
    call.outSize = Number(object, "out_size");
    call.ok = Flag(object, "ok");
    call.out = Bytes(object, "out");
    // A line whose out_size is 4 but whose "out" holds "aabb" is refused, so every parsed call has
    // out.size() equal to outSize.
    if (call.out.size() != call.outSize) throw FieldError{"\"out\" does not hold out_size bytes"};
    // "returned" is optional: when it is absent the field keeps SIZE_MAX, the value CallLine
    // leaves out.
    if (object.contains("returned")) call.returned = Number(object, "returned");
    // "failure" is read only for a failed call. On success any such key is ignored and the field
    // keeps its default.
    if (!call.ok) {
        const std::optional<IoFailure> failure = ParseFailure(Text(object, "failure"));
        if (!failure) throw FieldError{"\"failure\" is not refused, timed-out or gone"};
        call.failure = *failure;
    }
    return call;
}

}  // namespace

std::string LowerHex(const uint8_t* bytes, size_t size) {
    // Folds the trace's upper-case digits down, so both texts hold the same digits in the same
    // order.
    std::string text = TraceHex(bytes, size);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
    // An odd length cannot be whole bytes, so "abc" gives nothing, while "" gives an empty vector.
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        // i + 1 stays in range because the length was checked to be even.
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "a5": high is 10 and low is 5, so the byte is 0xA5.
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string HeaderLine(const SessionHeader& header) {
    // ordered_json keeps insertion order, so the keys come out as listed. "recording": 1 is the
    // format number that ParseHeaderLine requires.
    nlohmann::ordered_json line = {{"recording", 1},
                 {"version", header.version},
                 {"command", header.command},
                 {"date", header.date},
                 {"platform", header.platform}};
    return line.dump();
}

std::string CallLine(const RecordedCall& call) {
    // Keys in the order a person reads them: what was asked, then what came back.
    nlohmann::ordered_json line;
    switch (call.kind) {
        case RecordedCall::Kind::List:
            line = {{"call", "list"}, {"class", call.interfaceClass}, {"ok", call.ok},
                    {"paths", call.paths}};
            break;
        case RecordedCall::Kind::Open:
            line = {{"call", "open"}, {"path", call.path}, {"handle", call.handle}};
            // "denied" is written only for a failed open. ParseCallLine reads it only when the
            // handle is kNoDeviceHandle.
            if (call.handle == kNoDeviceHandle) line["denied"] = call.denied;
            break;
        case RecordedCall::Kind::Ioctl:
            line = {{"call", "ioctl"},
                    {"handle", call.handle},
                    {"code", CodeText(call.code)},
                    {"in", LowerHex(call.in.data(), call.in.size())},
                    {"out_size", call.outSize},
                    {"ok", call.ok},
                    {"out", LowerHex(call.out.data(), call.out.size())}};
            // SIZE_MAX means the size is unknown, so the key is left out and a reader keeps
            // SIZE_MAX.
            if (call.returned != SIZE_MAX) line["returned"] = call.returned;
            if (!call.ok) line["failure"] = FailureName(call.failure);
            break;
        case RecordedCall::Kind::Close:
            line = {{"call", "close"}, {"handle", call.handle}};
            break;
    }
    return line.dump();
}

std::optional<SessionHeader> ParseHeaderLine(const std::string& line, std::string& error) {
    const std::optional<json> object = ParseObject(line, error);
    if (!object) return std::nullopt;
    try {
        // Checked before any other field, so a file of another format is reported as such and not
        // by its first missing field.
        if (Number(*object, "recording") != 1) {
            error = "a recording of another format (\"recording\" is not 1)";
            return std::nullopt;
        }
        SessionHeader header;
        header.version = Text(*object, "version");
        header.command = Texts(*object, "command");
        header.date = Text(*object, "date");
        header.platform = Text(*object, "platform");
        return header;
    } catch (const FieldError& e) {
        error = e.message;
    }
    return std::nullopt;
}

std::optional<RecordedCall> ParseCallLine(const std::string& line, std::string& error) {
    const std::optional<json> object = ParseObject(line, error);
    if (!object) return std::nullopt;
    try {
        const std::string kind = Text(*object, "call");
        RecordedCall call;
        if (kind == "list") {
            call.kind = RecordedCall::Kind::List;
            call.interfaceClass = Text(*object, "class");
            call.ok = Flag(*object, "ok");
            call.paths = Texts(*object, "paths");
        } else if (kind == "open") {
            call.kind = RecordedCall::Kind::Open;
            call.path = Text(*object, "path");
            call.handle = Number(*object, "handle");
            // Optional: a failed open without "denied" keeps false.
            if (call.handle == kNoDeviceHandle && object->contains("denied"))
                call.denied = Flag(*object, "denied");
        } else if (kind == "ioctl") {
            // ReadIoctl builds the whole call, including its kind, and replaces `call`.
            call = ReadIoctl(*object);
        } else if (kind == "close") {
            call.kind = RecordedCall::Kind::Close;
            call.handle = Number(*object, "handle");
        } else {
            error = "unknown call \"" + kind + "\"";
            return std::nullopt;
        }
        return call;
    } catch (const FieldError& e) {
        error = e.message;
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
    }
    return std::nullopt;
}

std::string UtcTimestamp() {
    using namespace std::chrono;
    // Cut to whole seconds first, so the seconds print without a fraction.
    const auto now = floor<seconds>(system_clock::now());
    // Splits the instant into its day, shown as year, month and day, and the time since that
    // midnight, shown as hours, minutes and seconds.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}
