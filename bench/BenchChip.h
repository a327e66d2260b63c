#pragma once
// The device the Auto benchmarks update: a simulated chip as the firmware-update device,
// found and served to gDevice, without the request log (a 256 KB run sends tens of
// thousands of requests).

#include "device/QuorvelUsb.h"
#include "sim/SimulatedChip.h"

inline void ServeBenchChip(SimulatedChip& chip) {
    chip.SetIdentity(SimIdentity::Update7C3D);
    chip.SetLogEnabled(false);
    gDevice.SetPlatform(&chip);
    gDevice.SetMatchString("vid_7c3d&pid_6000");
    gDevice.FindDevice();
}
