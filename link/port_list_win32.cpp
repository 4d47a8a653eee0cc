// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports of Windows: the device installer's records of the "Ports" class give each port's
// COM name, ids, maker, description and driver; the serial drivers' registrations and the system's DOS
// device names add ports that have no record (those of some virtual port drivers).
#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cwchar>

#include "com_names.h"
#include "port_list.h"
#include "wide.h"

namespace port_list {
namespace {

// The device setup class of serial and parallel ports.
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Gives "" when the device has no such property or its value does not fit. The buffer starts
// zeroed and the call is told of one character less than it holds, so the text ends in a zero even
// when the stored value does not.
std::wstring registry_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[1024] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof(wchar_t), nullptr)) {
        return {};
    }
    return buffer;  // a multi-string's first string
}

std::wstring port_name(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // Failure shows as INVALID_HANDLE_VALUE here, not as a null key.
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::wstring(buffer) : std::wstring();
}

// The hexadecimal number after `tag` ("VID_") in a hardware id such as "USB\VID_0403&PID_6001&REV_0600".
std::optional<std::uint16_t> id_after(const std::wstring& id, const wchar_t* tag) {
    // The tag is searched for rather than expected at a fixed place: "VID_" in
    // "USB\VID_0403&PID_6001" gives 0x0403. An id that ends early or has another character among
    // the four gives no value instead of a partial number.
    const std::size_t at = id.find(tag);
    if (at == std::wstring::npos) {
        return std::nullopt;
    }
    const std::wstring digits = id.substr(at + std::wcslen(tag), 4);
    if (digits.size() != 4 || digits.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::wcstoul(digits.c_str(), nullptr, 16));
}

}  // namespace

// FTDI's driver lists its ports under a bus of its own, FTDIBUS, with the same VID_ and PID_ tags.
// For an id of any other bus `p` is left untouched, so a built-in port stays without USB ids.
void read_hardware_id(const std::wstring& id, Port& p) {
    if (id.rfind(L"USB\\", 0) == 0 || id.rfind(L"FTDIBUS\\", 0) == 0) {
        p.vid = id_after(id, L"VID_");
        p.pid = id_after(id, L"PID_");
    }
}

std::string serial_of_instance(const std::wstring& instance) {
    const std::size_t slash = instance.rfind(L'\\');
    if (instance.rfind(L"USB\\", 0) != 0 || slash == std::wstring::npos) {
        return {};
    }
    const std::wstring last = instance.substr(slash + 1);
    return last.find(L'&') == std::wstring::npos ? wide::to_utf8(last) : std::string();
}

namespace {

std::string serial_of(HDEVINFO set, SP_DEVINFO_DATA& device) {
    wchar_t id[512] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &device, id, 511, nullptr)) {
        return {};
    }
    return serial_of_instance(id);
}

// Adds the ports of devices that are present now. Nothing is checked for duplicates here, so this
// must run before the steps that add bare names.
void add_recorded_ports(std::vector<Port>& out) {
    HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA device{};
    // The size must be set before the first call, or the enumeration fails at once.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const std::string name = wide::to_utf8(port_name(set, device));
        const std::optional<int> n = com_names::com_number(name);
        if (!n) {
            continue;  // a printer port
        }
        Port p;
        p.name = com_names::com_name(*n);
        p.path = p.name;
        read_hardware_id(registry_property(set, device, SPDRP_HARDWAREID), p);
        p.maker = wide::to_utf8(registry_property(set, device, SPDRP_MFG));
        p.product = wide::to_utf8(registry_property(set, device, SPDRP_FRIENDLYNAME));
        // The friendly name is optional in a device's record; the plain description stands in for
        // it.
        if (p.product.empty()) {
            p.product = wide::to_utf8(registry_property(set, device, SPDRP_DEVICEDESC));
        }
        p.driver = wide::to_utf8(registry_property(set, device, SPDRP_SERVICE));
        p.serial = serial_of(set, device);
        out.push_back(std::move(p));
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Adds a port with nothing but its name, and only when the list lacks it, so an entry filled from
// a device record is never doubled or replaced by a bare one.
void add_port(std::vector<Port>& out, const std::string& name) {
    const std::optional<int> n = com_names::com_number(name);
    if (!n) {
        return;
    }
    const std::string com = com_names::com_name(*n);
    if (std::none_of(out.begin(), out.end(), [&](const Port& p) { return p.name == com; })) {
        out.push_back(Port{com, com, {}, {}, {}, {}, {}, {}});
    }
}

// The ports that the serial drivers registered, with or without a record.
void add_registered_ports(std::vector<Port>& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    // Both sizes are overwritten by each call, so they are set anew every round: the name's in
    // characters, the data's in bytes. Only the end of the list stops the loop; an entry that
    // fails otherwise, such as one too long for its buffer, is passed over.
    for (DWORD i = 0;; ++i) {
        wchar_t value_name[256];
        DWORD name_size = 256;
        wchar_t data[64] = {};
        DWORD data_size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r =
            RegEnumValueW(key, i, value_name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (r == ERROR_SUCCESS && type == REG_SZ) {
            add_port(out, wide::to_utf8(data));
        }
    }
    RegCloseKey(key);
}

// COM names the system knows of otherwise (those of some virtual port drivers).
void add_named_ports(std::vector<Port>& out) {
    for (int n = com_names::kFirstPort; n <= com_names::kLastPort; ++n) {
        wchar_t target[512];
        const std::wstring dos = L"COM" + std::to_wstring(n);
        // Only whether the name exists matters; the target it maps to is not read.
        if (QueryDosDeviceW(dos.c_str(), target, 512) != 0) {
            add_port(out, com_names::com_name(n));
        }
    }
}

}  // namespace

// The records go first because they carry the details; the two later sources only fill gaps.
// Sorting by number rather than by text puts COM9 before COM10.
std::vector<Port> ports() {
    std::vector<Port> out;
    add_recorded_ports(out);
    add_registered_ports(out);
    add_named_ports(out);
    std::sort(out.begin(), out.end(), [](const Port& a, const Port& b) {
        return com_names::com_number(a.name) < com_names::com_number(b.name);
    });
    return out;
}

}  // namespace port_list
