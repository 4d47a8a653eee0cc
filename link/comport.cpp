// SPDX-License-Identifier: GPL-3.0-or-later
#include "comport.h"

// Bound once, while the globals are set up, so the_link() has to work that early; a reference
// cannot be pointed at another handle later.
const port_os::Handle& port_handle = the_link().handle_ref();

port_os::Handle com_open(const std::string& name, std::uint32_t baud) {
    return the_link().open(name, baud);
}

void com_purge() {
    the_link().purge();
}

void com_close() {
    the_link().close();
}

std::uint8_t com_read_byte() {
    return the_link().read_byte();
}

void com_write_byte(std::uint8_t b) {
    the_link().write_byte(b);
}

bool com_is_open() {
    return the_link().is_open();
}

std::string com_find_cable() {
    return the_link().find_cable();
}

std::string com_find_cable(const std::function<void(const ComFailure&)>& on_port, const std::function<bool()>& stop) {
    return the_link().find_cable(on_port, stop);
}

// No copy is made here: a caller that must keep a failure across further port calls should take
// its own.
const ComFailure& com_last_failure() {
    return the_link().last_failure();
}

const ComFailure& com_last_scan_failure() {
    return the_link().last_scan_failure();
}

port_os::LowLatency com_low_latency() {
    return the_link().low_latency();
}

port_os::LockFile com_lock_file() {
    return the_link().lock_file();
}

const std::string& com_port_name() {
    return the_link().port_name();
}

DevExchange dev_last_exchange() {
    return the_link().last_exchange();
}

bool dev_check() {
    return the_link().check();
}

// A failed read gives 0, the same as a parameter that holds 0; dev_try_read_param tells the two
// apart with an empty optional.
std::uint8_t dev_read_param(std::uint8_t address) {
    return the_link().try_read_param(address).value_or(0);
}

std::optional<std::uint8_t> dev_try_read_param(std::uint8_t address) {
    return the_link().try_read_param(address);
}

std::optional<std::uint8_t> dev_read_value(std::uint8_t address) {
    return the_link().read_value(address);
}

bool dev_write_param(std::uint8_t address, std::uint8_t value) {
    return the_link().write_param(address, value);
}

// Every fate but Stored becomes false, on which upload::send repeats the block.
bool dev_send_block(const FirmwareBlock& block) {
    return the_link().put_block(block).fate == BlockFate::Stored;
}

// Hands back the whole answer, for callers that need the fate itself rather than dev_send_block's
// yes or no.
BlockAnswer dev_put_block(const FirmwareBlock& block) {
    return the_link().put_block(block);
}
