// The outbound's `fernapp/` folder, where the copies for the mailer lie: one
// that someone else made is used only when it is plainly ours or the
// mailer's, so that a stranger who may write the outbound cannot have the
// copies written into a folder he owns (and may empty, or fill with names).
#pragma once

#include <string>

#include "delivery/outbound_queue.hpp"

namespace fernapp {

// Refuses the copy folder open as `dir` (shown as `path`) unless it is owned
// by the running user or by the outbound base's owner, and has the base's
// group. Throws DeliveryError naming the folder.
void check_copy_folder(int dir, const OutboundBase& base, const std::string& path);

}  // namespace fernapp
