/*
 * Keeps the settings as values under one registry subkey. Read tries the hives of place_.readFrom
 * in their order and takes the values from the first hive whose key opens. Write creates or opens
 * the key under writeRoot and sets each value there. OpenKey owns each opened key, so it is closed
 * on every return path. Numbers are REG_DWORD and texts REG_SZ, cut to kSettingsTextMax both ways.
 */
#include "settings/RegistrySettingsStore.h"

#include <cstring>

namespace {

// Closes an open key when it goes out of scope.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY* Out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::optional<uint32_t> ReadNumber(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value of another type or size, such as a REG_SZ "5", reads as absent rather than being
    // converted.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

std::optional<std::string> ReadText(HKEY key, const char* name) {
    // The first call learns the size, the second fetches the bytes.
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer, the call reports only the type and the stored size in bytes.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // One byte more than stored, so the text ends in a NUL even when it was stored without.
    std::string text(size + 1, '\0');
    // The buffer holds size + 1 bytes but only `size` is offered, so its last byte stays NUL. A
    // value that grew between the two calls makes the second call fail, and the value reads as
    // absent.
    DWORD fetched = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &fetched) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // strnlen stops at the first NUL within the fetched bytes, dropping the stored terminator:
    // "abc\0" with 4 fetched bytes gives "abc".
    text.resize(strnlen(text.data(), fetched));
    return CutSettingsText(text);
}

bool WriteText(HKEY key, const char* name, const std::string& value) {
    const std::string text = CutSettingsText(value);
    // size + 1 includes the terminating NUL that REG_SZ data carries.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

std::string RootName(HKEY root) {
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    // Other roots get a generic name; this text only serves Place.
    return "HKEY";
}

}  // namespace

RegistrySettingsStore::RegistrySettingsStore(RegistryPlace place) : place_(std::move(place)) {}

std::string RegistrySettingsStore::Place() const { return RootName(place_.writeRoot) + "\\" + place_.subkey; }

std::optional<StoredSettings> RegistrySettingsStore::Read() {
    // The first hive whose key opens wins even when it lacks some values. Those read as absent and
    // are not taken from a later hive.
    for (const RegistryHive& hive : place_.readFrom) {
        OpenKey key;
        if (RegOpenKeyExA(hive.root, place_.subkey.c_str(), 0, KEY_READ | hive.view, key.Out()) != ERROR_SUCCESS)
            continue;
        StoredSettings found;
        found.ispSetting = ReadNumber(key.get(), "ISPSetting");
        found.ispFileName = ReadText(key.get(), "ISPFileName");
        found.usbVidSet = ReadText(key.get(), "UsbVIDSet");
        found.usbPidSet = ReadText(key.get(), "UsbPIDSet");
        found.startOnAttach = ReadNumber(key.get(), "StartOnAttach");
        return found;
    }
    return std::nullopt;
}

bool RegistrySettingsStore::Write(const SettingsToSave& values) {
    OpenKey key;
    if (RegCreateKeyExA(place_.writeRoot, place_.subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD setting = values.ispSetting;
    bool ok = RegSetValueExA(key.get(), "ISPSetting", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&setting),
                             sizeof setting) == ERROR_SUCCESS;
    // Each write runs even after an earlier one failed. Placing `&& ok` after the call keeps a
    // failure without skipping the remaining writes.
    ok = WriteText(key.get(), "ISPFileName", values.ispFileName) && ok;
    ok = WriteText(key.get(), "UsbVIDSet", values.usbVidSet) && ok;
    ok = WriteText(key.get(), "UsbPIDSet", values.usbPidSet) && ok;
    if (values.startOnAttach) {
        const DWORD startOnAttach = *values.startOnAttach;
        ok = RegSetValueExA(key.get(), "StartOnAttach", 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&startOnAttach), sizeof startOnAttach) == ERROR_SUCCESS &&
             ok;
    }
    // Flushing makes the values reach storage before Write reports; a failed flush also fails
    // Write.
    ok = RegFlushKey(key.get()) == ERROR_SUCCESS && ok;
    return ok;
}
