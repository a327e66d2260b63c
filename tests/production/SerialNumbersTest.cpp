// The serial source and the state file that gives each serial once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "production/SerialNumbers.h"

namespace {

// Start builds a serial source from a start serial and reports a parse failure. The tests check
// how FromStart counts on in the trailing digits and how FromList reads one serial per line. They
// then check SerialAllocator, which, once opened on a state file with a source, hands out serials
// with Reserve and takes failed ones back with GiveBack, across a restart and across processes
// sharing the state.
SerialSource Start(const std::string& text) {
    std::string error;
    const std::optional<SerialSource> source = SerialSource::FromStart(text, error);
    EXPECT_TRUE(source) << error;
    return *source;
}

TEST(SerialSource, StartKeepsItsWidthAndEndsWhenItWouldOutgrowIt) {
    const SerialSource source = Start("QVUA000098");
    EXPECT_EQ(source.At(0), "QVUA000098");
    // The trailing digits count as a number with a carry that keeps the zero-padded width: 098 + 2
    // gives 100.
    EXPECT_EQ(source.At(2), "QVUA000100");
    EXPECT_EQ(Start("SN98").At(1), "SN99");
    // SN98 + 2 would need three digits, so the source ends instead.
    EXPECT_EQ(Start("SN98").At(2), std::nullopt);
    std::string error;
    // Refused starts: empty, no digits, digits not at the end, and a serial too long.
    for (const char* bad : {"", "QVUA", "12A", "QVUA0000000000000000000000000001"})
        EXPECT_FALSE(SerialSource::FromStart(bad, error)) << bad;
}

TEST(SerialSource, ListRefusesDuplicatesAndOverlongSerials) {
    TempFolder folder;
    const std::string path = folder / "serials.txt";
    // Surrounding spaces are trimmed, blank lines skipped and a CR before the newline dropped.
    std::ofstream(path) << "  A1 \n\nB2\r\nC3\n";
    std::string error;
    const std::optional<SerialSource> list = SerialSource::FromList(path, error);
    ASSERT_TRUE(list) << error;
    EXPECT_EQ(list->At(0), "A1");
    EXPECT_EQ(list->At(1), "B2");
    EXPECT_EQ(list->At(2), "C3");
    EXPECT_EQ(list->At(3), std::nullopt);
    // A repeated serial, a file of blank lines only and an overlong line are each refused.
    for (const char* bad : {"A1\nB2\nA1\n", "\n\n", "0123456789012345678901234567890123\n"}) {
        std::ofstream(path, std::ios::trunc) << bad;
        EXPECT_FALSE(SerialSource::FromList(path, error)) << bad;
    }
    EXPECT_FALSE(SerialSource::FromList(folder / "missing", error));
}

TEST(SerialAllocator, AGivenBackSerialGoesToTheNextDeviceAndSurvivesARestart) {
    TempFolder folder;
    const std::string state = folder / "runs.jsonl.serials";
    std::string error;
    {
        SerialAllocator serials;
        ASSERT_TRUE(serials.Open(state, Start("QVUA000001"), error)) << error;
        EXPECT_EQ(serials.Reserve(error), "QVUA000001");
        EXPECT_EQ(serials.Reserve(error), "QVUA000002");
        EXPECT_EQ(serials.Reserve(error), "QVUA000003");
        ASSERT_TRUE(serials.GiveBack("QVUA000003", error));
        // Although 3 was given back before 2, the reopened allocator hands out 2, then 3, then
        // continues with 4.
        ASSERT_TRUE(serials.GiveBack("QVUA000002", error));
    }
    SerialAllocator again;
    ASSERT_TRUE(again.Open(state, Start("QVUA000001"), error)) << error;
    EXPECT_EQ(again.Reserve(error), "QVUA000002");
    EXPECT_EQ(again.Reserve(error), "QVUA000003");
    EXPECT_EQ(again.Reserve(error), "QVUA000004");
    // Another batch's start is not continued on this state.
    SerialAllocator other;
    // The state remembers its batch's start, so a source with another start is refused.
    EXPECT_FALSE(other.Open(state, Start("QVUB000001"), error));
    EXPECT_NE(error.find("another batch"), std::string::npos);
}

TEST(SerialAllocator, AUsedUpSourceGivesNoSerial) {
    TempFolder folder;
    std::string error;
    SerialAllocator serials;
    // A one-digit start has only S8 and S9 before the width would grow.
    ASSERT_TRUE(serials.Open(folder / "s", Start("S8"), error));
    EXPECT_EQ(serials.Reserve(error), "S8");
    EXPECT_EQ(serials.Reserve(error), "S9");
    EXPECT_EQ(serials.Reserve(error), std::nullopt);
    EXPECT_NE(error.find("no serial left"), std::string::npos);
}

TEST(SerialAllocator, ProcessesSharingTheStateNeverGetTheSameSerial) {
    TempFolder folder;
    const std::string state = folder / "runs.jsonl.serials";
    const std::string out = folder / "taken";
    // With i running 0 to 24, every third reserve (i = 0, 3, …, 24) is given back: 9 of 25 per
    // process.
    constexpr int kProcesses = 4, kEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SerialAllocator serials;
            std::string error;
            std::ofstream taken(out + std::to_string(p));
            bool ok = serials.Open(state, Start("QVUA000001"), error);
            for (int i = 0; ok && i < kEach; ++i) {
                const std::optional<std::string> serial = serials.Reserve(error);
                ok = serial.has_value();
                // Serials are written in reserve order, so position i in the file tells which ones
                // were given back.
                if (ok) taken << *serial << "\n";
                // Every third one fails its device and comes back.
                if (ok && i % 3 == 0) ok = serials.GiveBack(*serial, error);
            }
            taken.close();  // _exit runs no destructors
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Serials kept (not given back) are unique across the processes.
    std::multiset<std::string> kept;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream in(out + std::to_string(p));
        std::string serial;
        for (int i = 0; std::getline(in, serial); ++i)
            if (i % 3 != 0) kept.insert(serial);
    }
    // 4 processes × (25 − 9) kept serials gives 64.
    EXPECT_EQ(kept.size(), size_t{kProcesses * (kEach - 9)});
    // No kept serial may appear in two processes' files.
    for (const std::string& serial : kept) EXPECT_EQ(kept.count(serial), 1u) << serial;
}

}  // namespace
