/*
 * Implements a Win32DeviceCalls table as plain static functions that reach the one live
 * StandInDrivers through a process-wide pointer. GetClassDevs captures a list of paths, either
 * from the interfaces map or from the backing platform, and Enum and Detail serve that list by
 * index. CreateFile maps fake HANDLEs to backing DeviceHandles, and IoControl records each request
 * before it completes it through Perform, reports it pending, or wedges it. Events from NewEvent
 * key the outstanding requests that IoControl, Wait, Cancel, Result and Close share, so an
 * overlapped request needs its event created first.
 */
#include "StandInDrivers.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "device/Clock.h"
#include "device/Guid.h"

namespace {

StandInDrivers* gActive = nullptr;
// Each failing path sets this before returning; a successful call leaves the previous value for
// LastError to report.
DWORD gLastError = 0;
// The one list handle the stand-in hands out.
const HDEVINFO kList = reinterpret_cast<HDEVINFO>(static_cast<uintptr_t>(0x5E7));

// The converted Guid's Text() keys the interfaces map and appears in the call log; Data4 is copied
// as its eight raw bytes.
Guid FromWin32(const GUID& g) {
    Guid out;
    out.data1 = g.Data1;
    out.data2 = g.Data2;
    out.data3 = g.Data3;
    std::memcpy(out.data4.data(), g.Data4, 8);
    return out;
}

// Lets a BOOL entry set the error and fail in one statement.
BOOL FailWith(DWORD error) {
    gLastError = error;
    return FALSE;
}

}  // namespace

// A friend of StandInDrivers, so these functions read and change its private list, handle map and
// outstanding requests.
struct StandInCalls {
    // Logs the class, whether an enumerator and a parent window were given, and the flags in hex
    // (flags 0x12 log as "0x12"); the class pointer must not be null.
    static HDEVINFO WINAPI GetClassDevs(const GUID* cls, PCSTR enumerator, HWND parent, DWORD flags) {
        StandInDrivers& s = *gActive;
        const Guid guid = FromWin32(*cls);
        char line[160];
        std::snprintf(line, sizeof line, "GetClassDevs %s %s %s 0x%lx", guid.Text().c_str(),
                      enumerator ? "enumerator" : "null", parent ? "window" : "null",
                      static_cast<unsigned long>(flags));
        s.setupCalls.push_back(line);
        // The refusal is logged first, so the attempt still shows in setupCalls.
        if (s.refuseList) {
            gLastError = ERROR_INVALID_PARAMETER;
            return INVALID_HANDLE_VALUE;
        }
        // Cleared first so a class with no entry and no backing lists nothing rather than the
        // previous class's paths; each call replaces what Enum and Detail serve.
        s.listed_.clear();
        const auto it = s.interfaces.find(guid.Text());
        if (it != s.interfaces.end())
            s.listed_ = it->second;
        else if (s.backing_ != nullptr)
            s.backing_->ListInterfaces(guid, s.listed_);
        return kList;
    }

    // Stores the index in Reserved for Detail to read back. With three paths, indices 0 to 2
    // succeed and 3 fails with ERROR_NO_MORE_ITEMS.
    static BOOL WINAPI Enum(HDEVINFO list, PSP_DEVINFO_DATA device, const GUID*, DWORD index,
                            PSP_DEVICE_INTERFACE_DATA data) {
        StandInDrivers& s = *gActive;
        s.setupCalls.push_back("Enum " + std::to_string(index));
        if (list != kList || device != nullptr || data->cbSize != sizeof *data)
            return FailWith(ERROR_INVALID_PARAMETER);
        // Checked before the end of the list: enumErrorAt 1 on three paths yields index 0, then
        // fails with enumError.
        if (s.enumErrorAt && index >= *s.enumErrorAt) return FailWith(s.enumError);
        if (index >= s.listed_.size()) return FailWith(ERROR_NO_MORE_ITEMS);
        data->Reserved = index;
        return TRUE;
    }

    // The index comes from the Reserved field that Enum filled in, so data must have come from
    // Enum on this list.
    static BOOL WINAPI Detail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                              PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                              PDWORD required, PSP_DEVINFO_DATA device) {
        StandInDrivers& s = *gActive;
        const auto index = static_cast<DWORD>(data->Reserved);
        s.setupCalls.push_back("Detail " + std::to_string(index) + (detail ? " fetch" : " size"));
        if (list != kList || device != nullptr || index >= s.listed_.size())
            return FailWith(ERROR_INVALID_PARAMETER);
        const std::string& path = s.listed_[index];
        // Offset of DevicePath plus the path plus its terminator; the size query gets this through
        // required and then fails with ERROR_INSUFFICIENT_BUFFER.
        const DWORD needed = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1;
        if (required != nullptr) *required = needed;
        if (detail == nullptr) return FailWith(ERROR_INSUFFICIENT_BUFFER);
        // The system checks the size of the fixed part, as it would on Windows.
        if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return FailWith(ERROR_INVALID_USER_BUFFER);
        if (size < needed) return FailWith(ERROR_INSUFFICIENT_BUFFER);
        // Checked after the size checks, so an injected failure hits only a well-formed fetch and
        // never the size query.
        if (s.detailFailsAt.count(index)) return FailWith(ERROR_GEN_FAILURE);
        std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
        return TRUE;
    }

    // Always succeeds, and names a handle other than kList in the log.
    static BOOL WINAPI Destroy(HDEVINFO list) {
        gActive->setupCalls.push_back(list == kList ? "Destroy" : "Destroy unknown list");
        return TRUE;
    }

    static DWORD WINAPI LastError() { return gLastError; }

    static HANDLE WINAPI CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE templateFile) {
        StandInDrivers& s = *gActive;
        // Every attempt is recorded, failed ones included; openError takes precedence over the
        // backing platform.
        s.opens.push_back({name, access, share, disposition, flags, security != nullptr, templateFile != nullptr});
        if (s.openError != 0) {
            gLastError = s.openError;
            return INVALID_HANDLE_VALUE;
        }
        const DeviceHandle backing = s.backing_ ? s.backing_->Open(name) : kNoDeviceHandle;
        if (backing == kNoDeviceHandle) {
            gLastError = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        // Handles count up from 0x1000, so each open gets a fresh value that maps to its backing
        // handle.
        const auto handle = reinterpret_cast<HANDLE>(s.nextHandle_++);
        s.handles_[handle] = backing;
        return handle;
    }

    static BOOL WINAPI IoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                 DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped) {
        StandInDrivers& s = *gActive;
        const auto* in = static_cast<const uint8_t*>(input);
        // Live: allocated more often than freed (the allocator may hand an address out again).
        long balance = 0;
        for (const auto& a : s.allocations)
            if (a.block == input) ++balance;
        for (void* f : s.frees)
            if (f == input) --balance;
        // An input block allocated twice and freed once has balance 1 and counts as live.
        const bool live = input != nullptr && balance > 0;
        // The position in ioCalls before this call is recorded; wedgeFrom counts against it,
        // including rejected calls.
        const size_t index = s.ioCalls.size();
        s.ioCalls.push_back({code, std::vector<uint8_t>(in, in + inputSize), outputSize, overlapped != nullptr, live});
        // Zeroed before any failure, so a failing call leaves a count of 0.
        if (returned != nullptr) *returned = 0;
        // Without overlapped I/O the byte count is required; with it, the request needs its event.
        if (overlapped == nullptr && returned == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
        StandInDrivers::Outstanding* request = nullptr;
        // The event must come from NewEvent and not already carry a request; reusing it for a
        // second request is rejected.
        if (overlapped != nullptr) {
            const auto it = s.outstanding_.find(overlapped->hEvent);
            if (it == s.outstanding_.end() || it->second.overlapped != nullptr) return FailWith(ERROR_INVALID_PARAMETER);
            request = &it->second;
            request->overlapped = overlapped;
            request->outputSize = outputSize;
        }
        // A wedged request never reaches the backing platform and stays incomplete, so Wait times
        // out and only Cancel ends it; wedgedAtMicros keeps the first time only.
        if (s.wedgeFrom && index >= *s.wedgeFrom) {
            if (request == nullptr) return FailWith(ERROR_GEN_FAILURE);  // cannot wedge a synchronous call here
            if (!s.wedgedAtMicros) s.wedgedAtMicros = CurrentClock().NowMicros();
            if (s.onWedged) s.onWedged();
            s.requestLog.push_back("Io pending");
            return FailWith(ERROR_IO_PENDING);
        }
        DWORD bytes = 0;
        const DWORD error = Perform(s, device, code, in, inputSize, output, outputSize, bytes);
        if (request == nullptr) {
            if (error != 0) return FailWith(error);
            *returned = bytes;
            return TRUE;
        }
        // The outcome is stored before returning, so Wait and Result see it whether it is reported
        // as done or as pending.
        request->completed = true;
        request->error = error;
        request->bytes = bytes;
        if (s.completion == StandInDrivers::Completion::Pending) {
            s.requestLog.push_back("Io pending");
            return FailWith(ERROR_IO_PENDING);
        }
        s.requestLog.push_back("Io done");
        if (error != 0) return FailWith(error);
        if (returned != nullptr) *returned = bytes;
        return TRUE;
    }

    // Hands the request to the backing platform: 0 or the error the driver ends it with.
    static DWORD Perform(StandInDrivers& s, HANDLE device, DWORD code, const uint8_t* in, DWORD inputSize,
                         LPVOID output, DWORD outputSize, DWORD& bytes) {
        if (s.ioError != 0) return s.ioError;
        const auto it = s.handles_.find(device);
        if (it == s.handles_.end()) return ERROR_INVALID_HANDLE;
        if (!s.backing_->IoControl(it->second, code, in, inputSize, static_cast<uint8_t*>(output), outputSize)) {
            switch (s.backing_->LastIoFailure()) {
                case IoFailure::Refused: return ERROR_GEN_FAILURE;
                case IoFailure::TimedOut: return ERROR_SEM_TIMEOUT;
                case IoFailure::Gone: return ERROR_DEVICE_NOT_CONNECTED;
            }
        }
        const size_t got = s.backing_->LastReturnedSize();
        bytes = s.returnedBytes ? *s.returnedBytes : static_cast<DWORD>(got < outputSize ? got : outputSize);
        return 0;
    }

    // Logs flags such as "manual unset"; each event gets a fresh value from 0xE000 and an empty
    // Outstanding with no request yet.
    static HANDLE WINAPI NewEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
        StandInDrivers& s = *gActive;
        s.eventFlags.push_back(std::string(manualReset ? "manual" : "auto") + (initialState ? " set" : " unset") +
                               (name ? " named" : ""));
        if (s.refuseEvent) {
            gLastError = ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        const auto event = reinterpret_cast<HANDLE>(s.nextEvent_++);
        s.outstanding_[event] = {};
        return event;
    }

    // Never blocks: an unknown handle fails, a completed request is signalled, and anything else
    // advances the clock by the full wait, so 1000 ms adds 1,000,000 µs.
    static DWORD WINAPI Wait(HANDLE event, DWORD ms) {
        StandInDrivers& s = *gActive;
        const auto it = s.outstanding_.find(event);
        if (it == s.outstanding_.end()) {
            gLastError = ERROR_INVALID_HANDLE;
            return WAIT_FAILED;
        }
        const std::string prefix = "Wait " + std::to_string(ms);
        if (it->second.completed) {
            s.requestLog.push_back(prefix + " signalled");
            return WAIT_OBJECT_0;
        }
        // The whole wait passes on the clock, at once.
        CurrentClock().Sleep(ms);
        s.requestLog.push_back(prefix + " timeout");
        return WAIT_TIMEOUT;
    }

    // Matches both the event and the exact OVERLAPPED that IoControl registered with it.
    static StandInDrivers::Outstanding* Find(LPOVERLAPPED overlapped) {
        if (overlapped == nullptr) return nullptr;
        const auto it = gActive->outstanding_.find(overlapped->hEvent);
        if (it == gActive->outstanding_.end() || it->second.overlapped != overlapped) return nullptr;
        return &it->second;
    }

    // Fails on a request that is unknown or already complete, or on an unknown device handle. With
    // cancelledWith 0, the request reports its whole outputSize as transferred.
    static BOOL WINAPI Cancel(HANDLE device, LPOVERLAPPED overlapped) {
        StandInDrivers& s = *gActive;
        StandInDrivers::Outstanding* request = Find(overlapped);
        if (request == nullptr || request->completed || s.handles_.count(device) == 0) {
            s.requestLog.push_back("Cancel nothing");
            return FailWith(ERROR_NOT_FOUND);
        }
        // The cancellation lands at once.
        request->completed = true;
        request->error = s.cancelledWith;
        if (s.cancelledWith == 0) request->bytes = request->outputSize;
        s.requestLog.push_back("Cancel");
        return TRUE;
    }

    // Zeroes the count first. An incomplete request fails with ERROR_IO_INCOMPLETE, and a blocking
    // call on it is flagged in waitedForEver.
    static BOOL WINAPI Result(HANDLE, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
        StandInDrivers& s = *gActive;
        s.requestLog.push_back(wait ? "Result wait" : "Result nowait");
        StandInDrivers::Outstanding* request = Find(overlapped);
        if (request == nullptr || transferred == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
        *transferred = 0;
        if (!request->completed) {
            // A real call would block here for ever.
            if (wait) s.waitedForEver = true;
            return FailWith(ERROR_IO_INCOMPLETE);
        }
        *transferred = request->bytes;
        return request->error == 0 ? TRUE : FailWith(request->error);
    }

    // Events are checked first and drop their Outstanding, which lowers LiveEvents. Only non-event
    // handles are recorded in closes, unknown ones included.
    static BOOL WINAPI Close(HANDLE handle) {
        StandInDrivers& s = *gActive;
        if (s.outstanding_.erase(handle) != 0) {
            s.requestLog.push_back("Close event");
            return TRUE;
        }
        s.closes.push_back(handle);
        const auto it = s.handles_.find(handle);
        if (it == s.handles_.end()) return FailWith(ERROR_INVALID_HANDLE);
        s.backing_->Close(it->second);
        s.handles_.erase(it);
        return TRUE;
    }

    // A failure is still recorded, with a null block, so allocation and free counts can be
    // compared.
    static HLOCAL WINAPI Alloc(UINT flags, SIZE_T bytes) {
        StandInDrivers& s = *gActive;
        HLOCAL block = s.refuseAlloc ? nullptr : ::LocalAlloc(flags, bytes);
        if (block == nullptr) gLastError = ERROR_NOT_ENOUGH_MEMORY;
        s.allocations.push_back({flags, bytes, block});
        return block;
    }

    // Recorded before the real LocalFree, so IoControl's live check and requestLog see every free.
    static HLOCAL WINAPI Free(HLOCAL block) {
        gActive->frees.push_back(block);
        gActive->requestLog.push_back("Free");
        return ::LocalFree(block);
    }
};

StandInDrivers::StandInDrivers(DevicePlatform* backing) : backing_(backing) { gActive = this; }

StandInDrivers::~StandInDrivers() { gActive = nullptr; }

Win32DeviceCalls StandInDrivers::Table() const {
    Win32DeviceCalls t;
    t.SetupDiGetClassDevsA = &StandInCalls::GetClassDevs;
    t.SetupDiEnumDeviceInterfaces = &StandInCalls::Enum;
    t.SetupDiGetDeviceInterfaceDetailA = &StandInCalls::Detail;
    t.SetupDiDestroyDeviceInfoList = &StandInCalls::Destroy;
    t.GetLastError = &StandInCalls::LastError;
    t.CreateFileA = &StandInCalls::CreateFile;
    t.DeviceIoControl = &StandInCalls::IoControl;
    t.CloseHandle = &StandInCalls::Close;
    t.CreateEventA = &StandInCalls::NewEvent;
    t.WaitForSingleObject = &StandInCalls::Wait;
    t.CancelIoEx = &StandInCalls::Cancel;
    t.GetOverlappedResult = &StandInCalls::Result;
    t.LocalAlloc = &StandInCalls::Alloc;
    t.LocalFree = &StandInCalls::Free;
    return t;
}
