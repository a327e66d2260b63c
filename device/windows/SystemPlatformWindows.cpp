/*
 * Builds the Windows platform over the system's SetupAPI and kernel32 calls, names it "windows",
 * and suggests closing other holders when access is denied.
 */
#include "device/SystemPlatform.h"
#include "device/windows/WindowsDevicePlatform.h"

std::unique_ptr<DevicePlatform> MakeSystemPlatform() {
    // An entry that fails to load stays null, so the platform then lists nothing and opens
    // nothing.
    return std::make_unique<WindowsDevicePlatform>(LoadSystemWin32DeviceCalls());
}

const char* SystemAccessHint() {
    return "  The device is present, but Windows denied access to it. Close any other\n"
           "  program that has it open (another copy of this tool, a vendor control\n"
           "  panel) and try again.\n";
}

const char* SystemPlatformName() { return "windows"; }
