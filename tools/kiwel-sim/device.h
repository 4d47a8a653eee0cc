// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated speed controller: bytes from the host in, timed reply bytes out.
//
// The model keeps the device's one-byte parameters, the firmware image it has received, a log of every
// frame it saw, and a set of fault switches that make it misbehave the ways real devices and cables
// do. It neither sleeps nor reads a clock: every byte comes with its arrival time in microseconds and
// every reply byte leaves with the time it is due, so the same model serves the in-process port layer
// (virtual time) and the pseudo-terminal server (steady clock).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link.h"
#include "params.h"

namespace kiwel_sim {

// Microseconds on whichever clock the caller runs.
using TimeUs = std::int64_t;

struct TimedByte {
    TimeUs due_us = 0;
    std::uint8_t byte = 0;
};

// One byte at 19200 baud with start and stop bit: 10 bits, 520.83 us, rounded up so that a paced line
// is never faster than the real one.
inline constexpr TimeUs kByteTimeUs = 521;
// A longer pause between two bytes of one frame makes the device give up the frame and wait for a new
// start byte, so a cut-off exchange cannot swallow the beginning of the next one.
inline constexpr TimeUs kFrameGapUs = 20'000;

enum class FrameKind : std::uint8_t {
    Check,     // presence check, answered with an acknowledgement
    Read,      // read of `address`
    Write,     // write of `value` to `address`
    Block,     // firmware block with a good CRC (kept, or refused by a fault switch)
    BadCrc,    // firmware block whose CRC does not match its data
    BadCheck,  // command frame whose check byte is wrong: never answered
    Unknown,   // command frame with a good check byte but an opcode the device does not know
    Cut,       // the start of a frame, given up after a pause on the line
};

struct Frame {
    FrameKind kind = FrameKind::Cut;
    std::vector<std::uint8_t> bytes;
    std::uint8_t opcode = 0;
    std::uint8_t address = 0;  // first argument of a command frame
    std::uint8_t value = 0;    // second argument of a command frame
    bool answered = false;     // at least one reply byte went out
    bool accepted = false;     // a write or block that the device took
    TimeUs time_us = 0;        // arrival of the frame's last byte

    // "check", "read 64", "write 2=1", "block", "bad block", "bad", "unknown 0x41", "cut".
    std::string describe() const;
};

// What happens to one reply byte.
struct ByteFault {
    enum class Kind : std::uint8_t { Drop, Corrupt, Delay, Junk };
    Kind kind = Kind::Drop;
    std::uint8_t xor_mask = 0xFF;
    TimeUs delay_us = 0;
    std::uint8_t junk = 0;

    static ByteFault drop() { return {Kind::Drop, 0, 0, 0}; }
    static ByteFault corrupt(std::uint8_t mask = 0xFF) { return {Kind::Corrupt, mask, 0, 0}; }
    // The byte, and everything the device sends after it, leaves `us` later.
    static ByteFault delay(TimeUs us) { return {Kind::Delay, 0, us, 0}; }
    // A stray byte goes out just before this one, as line noise puts one there.
    static ByteFault junk_before(std::uint8_t stray = 0x5A) { return {Kind::Junk, 0, 0, stray}; }
};

class Device {
public:
    using FrameObserver = std::function<void(const Frame&)>;

    Device();

    // --- Parameters -----------------------------------------------------------------------------
    std::uint8_t param(std::uint8_t address) const { return m_params[address]; }
    void set_param(std::uint8_t address, std::uint8_t value) { m_params[address] = value; }
    void set_type(std::uint8_t type_code) { m_params[param::kType] = type_code; }
    void set_version(std::uint8_t major, std::uint8_t minor);
    void set_hw_code(std::uint8_t code) { m_params[param::kHwCode] = code; }
    // Whether the device takes `value` at `address`: the settings 1 to 5 within their ranges.
    static bool writable(std::uint8_t address, std::uint8_t value);

    // --- Bytes ----------------------------------------------------------------------------------
    // One byte from the host, arrived at `now_us`. Returns the reply bytes it set off (usually none).
    std::vector<TimedByte> receive(std::uint8_t byte, TimeUs now_us);
    // Gives up a half-received frame, as when the line goes away.
    void reset_input();
    // Time from a frame's last byte to the first reply byte.
    void set_answer_time(TimeUs us) { m_answer_us = us; }
    TimeUs answer_time() const { return m_answer_us; }
    // The same for firmware blocks alone, as a device that writes each block into its flash before it
    // answers; nothing: as for every other frame.
    void set_block_answer_time(std::optional<TimeUs> us) { m_block_answer_us = us; }

    // --- What the device saw and kept -----------------------------------------------------------
    const std::vector<Frame>& frames() const { return m_frames; }
    std::vector<std::string> describe() const;
    void clear_frames() { m_frames.clear(); }
    void set_frame_observer(FrameObserver observer) { m_observer = std::move(observer); }
    // Every block it acknowledged, in order of arrival: a block frame carries no number, so a block sent
    // again after its acknowledgement was lost is stored again.
    const std::vector<FirmwareBlock>& image() const { return m_image; }
    // Blocks taken since the last presence check, or since a command that came once the image was whole:
    // the upload under way, which reads and writes in its middle leave as it is. The first of them overwrites the
    // firmware the device ran, so from then on it reports version 0.0, as a device without working firmware does. Once
    // the run is exactly as many blocks as the device's type holds, whose version tag (tools/mkupd/version_tag.h) names
    // this type and hardware code and whose CRC holds over the whole run, the device takes the tag's version: only an
    // exact image does. A further block makes the image no longer exact: the device reports 0.0 again, or, with
    // keep_version(true), keeps the version it took (devices of both kinds exist). With keep_old_version(true) it
    // reports the version it had before the run wherever it would report 0.0.
    std::size_t run_blocks() const { return m_run.size() / kBlockSize; }
    void clear_image() { m_image.clear(); }
    // Bytes that could not start a frame and were skipped.
    std::size_t skipped_bytes() const { return m_skipped; }

    // --- Fault switches -------------------------------------------------------------------------
    // Never replies, while set.
    void set_silent(bool silent) { m_silent = silent; }
    bool silent() const { return m_silent; }
    // Sends the next `replies` replies, then falls silent until keep_answering().
    void stop_answering_after(int replies) { m_replies_left = replies; }
    void keep_answering() { m_replies_left.reset(); }
    // Byte `position` (1 to 3) of every reply suffers `fault` until cleared.
    void fault_every_reply(int position, ByteFault fault);
    // The `nth` reply byte from now on (1: the very next one sent) suffers `fault`, once.
    void fault_once(int nth, ByteFault fault);
    void clear_byte_faults();
    // The next `blocks` blocks with a good CRC get the negative reply and are not kept.
    void refuse_blocks(int blocks) { m_refuse_blocks = blocks; }
    int blocks_to_refuse() const { return m_refuse_blocks; }
    // Takes no notice of the next `frames` whole frames: neither keeps nor answers them, as a device
    // busy with something else for a moment.
    void ignore_frames(int frames) { m_ignore_frames = frames; }
    // Falls silent, as set_silent(true), once it has taken `blocks` more blocks; 0 turns this off.
    void silent_after_blocks(int blocks) { m_silent_after_blocks = blocks; }
    // Every write gets the negative reply, while set.
    void set_refuse_writes(bool refuse) { m_refuse_writes = refuse; }
    // Writes to `address` get the negative reply, while set: a setting the device keeps as it is.
    void set_refuse_writes_at(std::uint8_t address, bool refuse) { m_refuse_writes_at[address] = refuse; }
    // Keeps the version of an image once it was whole and exact, whatever blocks come after it.
    void keep_version(bool keep) { m_keep_version = keep; }
    // Reports the version it had before an upload until the image is whole and exact, and over any other
    // image, instead of 0.0: a device that keeps its old version's number until a new one proves itself
    // (devices of both kinds exist).
    void keep_old_version(bool keep) { m_keep_old_version = keep; }

private:
    struct OnceFault {
        int countdown;
        ByteFault fault;
    };

    void finish_frame(TimeUs now_us, std::vector<TimedByte>& out);
    void handle_command(Frame& frame, std::vector<TimedByte>& out);
    void handle_block(Frame& frame, std::vector<TimedByte>& out);
    // Sends the three-byte reply "M", code, (77 + code) through the fault switches.
    void reply(Frame& frame, std::uint8_t code, std::vector<TimedByte>& out);
    // After a block is taken: the version of an exact tagged image, or none.
    void take_version();
    void log(Frame frame);

    std::array<std::uint8_t, 256> m_params{};
    std::vector<std::uint8_t> m_input;  // the frame being received
    TimeUs m_last_byte_us = 0;
    TimeUs m_answer_us = 0;
    std::optional<TimeUs> m_block_answer_us;

    std::vector<Frame> m_frames;
    FrameObserver m_observer;
    std::vector<FirmwareBlock> m_image;
    std::vector<std::uint8_t> m_run;  // the bytes of the blocks taken since the last command frame
    std::size_t m_skipped = 0;

    bool m_silent = false;
    int m_ignore_frames = 0;
    std::optional<int> m_replies_left;
    std::array<std::optional<ByteFault>, 3> m_every_reply{};
    std::vector<OnceFault> m_once;
    int m_refuse_blocks = 0;
    int m_silent_after_blocks = 0;
    bool m_refuse_writes = false;
    std::array<bool, 256> m_refuse_writes_at{};
    bool m_keep_version = false;
    bool m_keep_old_version = false;
    bool m_run_took_version = false;  // the run was once an exact image and set the version
    std::uint8_t m_old_major = 0;     // the version reported before the run began
    std::uint8_t m_old_minor = 0;
};

}  // namespace kiwel_sim
