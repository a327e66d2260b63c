/*
 * Shared by both systems: the line splitting, the moves of LineReader, and the quoting of a
 * Windows command line. A move hands the handle over and leaves -1 behind, so only one reader ever
 * closes it.
 */
#include "cli/ChildProcess.h"

void LineSplitter::Feed(const char* bytes, size_t count, std::vector<std::string>& lines) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            // A CRLF ending is cut as well: "ok\r\n" gives "ok".
            if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
            lines.push_back(std::move(partial_));
            partial_.clear();
        } else {
            partial_ += bytes[i];
        }
    }
}

void LineSplitter::Finish(std::vector<std::string>& lines) {
    // A stream that ends with a newline adds no empty line here; "ab" with no newline adds "ab".
    if (!partial_.empty()) lines.push_back(std::move(partial_));
    partial_.clear();
}

LineReader::LineReader(LineReader&& other) noexcept
    : handle_(other.handle_), splitter_(std::move(other.splitter_)) {
    other.handle_ = -1;
}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        splitter_ = std::move(other.splitter_);
        other.handle_ = -1;
    }
    return *this;
}

std::string QuotedCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        // An empty argument is quoted, as "", so that it survives as an argument of its own.
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        // Backslashes are literal except before a quote, where they are halved: so the
        // ones before a quote of the argument, or before the closing quote, are doubled.
        line += '"';
        size_t backslashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Example: the argument a\"b gives a\\\"b inside the quotes, since one backslash
            // before the quote becomes 1*2+1 = 3.
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}
