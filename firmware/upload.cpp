/*
 * Sends a firmware image block by block through dev_send_block, repeating a block that is not
 * taken and turning its last exchange into the result's outcome.
 */
#include "upload.h"

#include "comport.h"

namespace upload {

Result send(const std::vector<FirmwareBlock>& blocks, const std::function<void(std::size_t)>& progress,
            const std::function<void()>& between) {
    Result result;
    for (const FirmwareBlock& block : blocks) {
        bool accepted = false;
        for (int attempt = 0; attempt < kAttemptsPerBlock && !accepted; ++attempt) {
            accepted = dev_send_block(block);
            if (between) {
                between();
            }
        }
        if (!accepted) {
            // Only the last attempt decides: nine refusals followed by a silence end as Silent. Ok
            // counts as Refused because this point is reached only after dev_send_block returned
            // false.
            switch (dev_last_exchange()) {
                case DevExchange::NoPort:
                    result.outcome = Outcome::PortLost;
                    break;
                case DevExchange::NoEcho:
                case DevExchange::NoReply:
                    result.outcome = Outcome::Silent;
                    break;
                case DevExchange::Ok:
                case DevExchange::Refused:
                case DevExchange::Damaged:
                    result.outcome = Outcome::Refused;
                    break;
            }
            return result;
        }
        // Counted before `progress` runs, so its first call gets 1.
        ++result.sent;
        if (progress) {
            progress(result.sent);
        }
    }
    return result;
}

}  // namespace upload
