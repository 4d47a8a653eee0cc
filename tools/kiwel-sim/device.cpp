// SPDX-License-Identifier: GPL-3.0-or-later
#include "device.h"

#include <cstdio>
#include <numeric>
#include <utility>

#include "crc16.h"
#include "settings_table.h"
#include "version_tag.h"

namespace kiwel_sim {
namespace {

using namespace protocol;

}  // namespace

// Gives only the kind and, for reads and writes, the arguments. A write that was refused reads the
// same as one that was taken, so a test that cares must look at `accepted`.
std::string Frame::describe() const {
    switch (kind) {
        case FrameKind::Check:
            return "check";
        case FrameKind::Read:
            return "read " + std::to_string(address);
        case FrameKind::Write:
            return "write " + std::to_string(address) + "=" + std::to_string(value);
        case FrameKind::Block:
            return "block";
        case FrameKind::BadCrc:
            return "bad block";
        case FrameKind::BadCheck:
            return "bad";
        case FrameKind::Unknown: {
            // The opcode is one byte, so the text is at most 12 characters plus the terminator and
            // fits the buffer.
            char text[16];
            std::snprintf(text, sizeof text, "unknown 0x%02X", opcode);
            return text;
        }
        case FrameKind::Cut:
            return "cut";
    }
    return "?";
}

Device::Device() {
    set_type('G');
    set_version(1, 5);
    set_hw_code(1);
    m_params[param::kIdentity1] = 0x11;
    m_params[param::kIdentity2] = 0x22;
    const std::array<std::uint8_t, 5> settings = {2, 1, 1, 0, 100};
    // Fills addresses 1 to 5: the first value, 2, lands at address 1 and the last, 100, at address
    // 5. The array is written directly, without the range check that host writes go through.
    for (std::size_t i = 0; i < settings.size(); ++i) {
        m_params[i + 1] = settings[i];
    }
}

void Device::set_version(std::uint8_t major, std::uint8_t minor) {
    m_params[param::kFwMajor] = major;
    m_params[param::kFwMinor] = minor;
}

bool Device::writable(std::uint8_t address, std::uint8_t value) {
    // The settings the device lets the host change, within their ranges.
    const settings_table::Setting* setting = settings_table::at(address);
    // Both limits belong to the range. An address without a table entry is refused whatever the
    // value.
    return setting != nullptr && value >= setting->low() && value <= setting->high();
}

std::vector<TimedByte> Device::receive(std::uint8_t byte, TimeUs now_us) {
    std::vector<TimedByte> out;
    // A pause of exactly kFrameGapUs still continues the frame; one microsecond more cuts it. The
    // cut frame is logged with the time of its own last byte, and the byte in hand then goes on
    // below as a possible start.
    if (!m_input.empty() && now_us - m_last_byte_us > kFrameGapUs) {
        Frame cut;
        cut.kind = FrameKind::Cut;
        cut.bytes = m_input;
        cut.time_us = m_last_byte_us;
        m_input.clear();
        log(std::move(cut));
    }
    m_last_byte_us = now_us;

    // Only the pair "U", "M" opens a frame. In "U", "U", "M" the first "U" is skipped and the
    // second takes its place; if the new byte is no start byte either, both count as skipped.
    if (m_input.size() == 1 && byte != kReplyStart) {
        // The "U" before was not the start of a frame after all; this byte may be.
        m_input.clear();
        ++m_skipped;
    }
    if (m_input.empty() && byte != kFrameStart) {
        ++m_skipped;
        return out;
    }
    m_input.push_back(byte);
    // The third byte is the opcode, and it alone fixes the length. From here on the frame ends by
    // count, so start bytes within the data do not begin a new one.
    if (m_input.size() >= 3) {
        const std::size_t size = m_input[2] == kOpBlock ? kBlockFrameSize : kCommandFrameSize;
        if (m_input.size() == size) {
            finish_frame(now_us, out);
        }
    }
    return out;
}

// Unlike a pause on the line, this leaves no Cut entry in the log.
void Device::reset_input() {
    m_input.clear();
}

void Device::finish_frame(TimeUs now_us, std::vector<TimedByte>& out) {
    Frame frame;
    frame.bytes = std::move(m_input);
    // A moved-from vector has no guaranteed content, and receive() relies on an empty one to look
    // for the next start byte.
    m_input.clear();
    frame.opcode = frame.bytes[2];
    frame.time_us = now_us;
    // An ignored frame is logged without any check: a block counts as Block even if its CRC is
    // wrong, a command as Unknown with address and value left at 0. The run of blocks stays
    // untouched.
    if (m_ignore_frames > 0) {
        --m_ignore_frames;
        frame.kind = frame.opcode == kOpBlock ? FrameKind::Block : FrameKind::Unknown;
    } else if (frame.opcode == kOpBlock) {
        handle_block(frame, out);
    } else {
        handle_command(frame, out);
    }
    log(std::move(frame));
}

void Device::handle_command(Frame& frame, std::vector<TimedByte>& out) {
    const auto& b = frame.bytes;
    frame.address = b[3];
    frame.value = b[4];
    // Returning here, before the run is looked at, keeps a garbled command from ending an upload.
    if (command_check(b[2], b[3], b[4]) != b[5]) {
        frame.kind = FrameKind::BadCheck;
        return;
    }
    // A host that checks for the device starts over, and one that asks anything once the image is whole
    // or longer is done with it: the next block begins a new image. A question in the middle of an
    // update (its version, before a block goes again) leaves the image as it is.
    if (frame.opcode == kOpCheck || m_run.size() >= version_tag::image_blocks(m_params[param::kType]) * kBlockSize) {
        m_run.clear();
        m_run_took_version = false;
    }
    switch (frame.opcode) {
        case kOpCheck:
            frame.kind = FrameKind::Check;
            reply(frame, kAck, out);
            return;
        case kOpRead:
            frame.kind = FrameKind::Read;
            reply(frame, m_params[frame.address], out);
            return;
        case kOpWrite:
            frame.kind = FrameKind::Write;
            if (m_refuse_writes || m_refuse_writes_at[frame.address] || !writable(frame.address, frame.value)) {
                reply(frame, kNak, out);
                return;
            }
            m_params[frame.address] = frame.value;
            frame.accepted = true;
            reply(frame, kAck, out);
            return;
        default:
            frame.kind = FrameKind::Unknown;
            return;
    }
}

void Device::handle_block(Frame& frame, std::vector<TimedByte>& out) {
    FirmwareBlock block;
    std::copy(frame.bytes.begin() + 3, frame.bytes.begin() + 3 + kBlockSize, block.begin());
    const std::uint16_t crc = std::accumulate(block.begin(), block.end(), kCrc16Start, crc16_update);
    // The CRC follows the data high byte first: 0x12, 0x34 gives 0x1234.
    const auto sent =
        static_cast<std::uint16_t>(frame.bytes[kBlockFrameSize - 2] << 8 | frame.bytes[kBlockFrameSize - 1]);
    if (crc != sent) {
        frame.kind = FrameKind::BadCrc;
        reply(frame, kNak, out);
        return;
    }
    frame.kind = FrameKind::Block;
    // Tested after the CRC, so a damaged block does not use up one of the refusals.
    if (m_refuse_blocks > 0) {
        --m_refuse_blocks;
        reply(frame, kNak, out);
        return;
    }
    m_image.push_back(block);
    // The version must be saved before take_version() below, which may replace it with 0.0 on this
    // very first block.
    if (m_run.empty() && !m_run_took_version) {
        m_old_major = m_params[param::kFwMajor];
        m_old_minor = m_params[param::kFwMinor];
    }
    m_run.insert(m_run.end(), block.begin(), block.end());
    take_version();
    frame.accepted = true;
    reply(frame, kAck, out);
    // Counted after the reply, so the last block is still acknowledged: with 2, both blocks get
    // their answer and silence begins with the next frame.
    if (m_silent_after_blocks > 0 && --m_silent_after_blocks == 0) {
        m_silent = true;
    }
}

void Device::take_version() {
    // The tag is looked for only at the exact size; one block fewer or more counts as no tag.
    const auto tag = m_run.size() == version_tag::image_blocks(m_params[param::kType]) * kBlockSize
                         ? version_tag::read(m_run.data(), m_run.size())
                         : std::nullopt;
    if (tag && tag->type == m_params[param::kType] && tag->hw == m_params[param::kHwCode]) {
        set_version(tag->major, tag->minor);
        m_run_took_version = true;
        return;
    }
    // Tested before m_keep_old_version, so with both switches on, a version already taken wins
    // over the old one.
    if (m_keep_version && m_run_took_version) {
        return;
    }
    // The old firmware is being overwritten, or the new image is not the exact one: there is none, or the
    // device goes on with the old one's number.
    if (m_keep_old_version) {
        set_version(m_old_major, m_old_minor);
        return;
    }
    set_version(0, 0);
}

// A silent device returns before m_replies_left is touched, so unsent replies do not use up that
// count. A reply whose bytes are all dropped does.
void Device::reply(Frame& frame, std::uint8_t code, std::vector<TimedByte>& out) {
    if (m_silent) {
        return;
    }
    if (m_replies_left) {
        if (*m_replies_left <= 0) {
            return;
        }
        --*m_replies_left;
    }
    const std::array<std::uint8_t, kReplySize> bytes = {kReplyStart, code, reply_check(code)};
    // All three bytes start from the same due time; spacing them is left to the caller. `due` is
    // shared by the loop, so a delay carries over: due at 1500 with 300 of delay on the second
    // byte, they leave at 1500, 1800 and 1800.
    TimeUs due = frame.time_us + (frame.opcode == kOpBlock ? m_block_answer_us.value_or(m_answer_us) : m_answer_us);
    for (std::size_t i = 0; i < kReplySize; ++i) {
        std::uint8_t b = bytes[i];
        bool dropped = false;
        auto apply = [&](const ByteFault& f) {
            switch (f.kind) {
                case ByteFault::Kind::Drop:
                    dropped = true;
                    break;
                case ByteFault::Kind::Corrupt:
                    b ^= f.xor_mask;
                    break;
                case ByteFault::Kind::Delay:
                    due += f.delay_us;
                    break;
                case ByteFault::Kind::Junk:
                    out.push_back({due, f.junk});
                    break;
            }
        };
        if (m_every_reply[i]) {
            apply(*m_every_reply[i]);
        }
        // Each pending fault counts every reply byte, dropped ones included, across replies: a
        // countdown of 4 hits the first byte of the second reply. Several may strike the same
        // byte, after the standing fault for its position.
        for (auto it = m_once.begin(); it != m_once.end();) {
            if (--it->countdown == 0) {
                apply(it->fault);
                it = m_once.erase(it);
            } else {
                ++it;
            }
        }
        if (!dropped) {
            out.push_back({due, b});
            frame.answered = true;
        }
    }
}

void Device::fault_every_reply(int position, ByteFault fault) {
    if (position >= 1 && position <= static_cast<int>(kReplySize)) {
        m_every_reply[static_cast<std::size_t>(position - 1)] = fault;
    }
}

void Device::fault_once(int nth, ByteFault fault) {
    // A count below 1 would step past zero without ever matching and stay in the list.
    if (nth >= 1) {
        m_once.push_back({nth, fault});
    }
}

void Device::clear_byte_faults() {
    m_every_reply = {};
    m_once.clear();
}

std::vector<std::string> Device::describe() const {
    std::vector<std::string> out;
    out.reserve(m_frames.size());
    for (const Frame& f : m_frames) {
        out.push_back(f.describe());
    }
    return out;
}

// The observer runs first, so frames() does not yet hold this frame when it is called, and the
// reply bytes have not yet been returned to the caller.
void Device::log(Frame frame) {
    if (m_observer) {
        m_observer(frame);
    }
    m_frames.push_back(std::move(frame));
}

}  // namespace kiwel_sim
