#pragma once
// Erasing the flash: the whole chip, or the 4 KB sectors of the assigned range, each
// followed by polling the busy bit.

#include "isp/IspReporter.h"

enum class EraseMode { WholeChip, AssignedSectors };

// Opens the device, erases, closes the device. An erase whose write enable or erase
// request failed, or whose busy wait ran out, fails with the message "Erase Flash Fail"
// and sets gIspFail; a sector erase ends at its first such sector. A Stop request ends a
// sector erase before its next sector; the erase then returns false, without that
// message. Returns whether every sector was erased and every wait ended with the flash
// idle (an empty range erases nothing and succeeds).
bool EraseFlash(EraseMode mode, IspReporter& report);

#include <vector>

// Erases the 4 KB sectors at the given addresses, in order, on the device handle the
// caller holds open. Ends at the first sector whose erase could not be started or whose
// busy wait ran out, and before the next sector on a Stop request. Returns whether every
// sector was erased; reporting a failure is the caller's task.
bool EraseSectorList(const std::vector<uint32_t>& sectors, IspReporter& report);

#include <cstdint>

// Reads the status register up to `maxReads` times, sleeping 10 ms after each reading
// that shows busy or failed, and stops early when the link to the device is lost.
// Returns whether a status read succeeded with bit 0 (busy) clear; `lastStatus` receives
// the last status that was read (untouched when none could be).
bool WaitWhileBusy(int maxReads = 1000, uint8_t* lastStatus = nullptr);
