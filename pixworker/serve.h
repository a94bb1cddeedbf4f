// Answers one request of the image library: decodes the file and writes the
// reply and its data into the channel's section.
#pragma once
#include <stdint.h>

#include "channel.h"

namespace pixworker {

// request: a private copy of the section's request; reply and data: the
// section's (data holds channel::kDataBytes).
void Serve(const pixload::channel::Request& request, pixload::channel::Reply& reply, uint8_t* data);

}  // namespace pixworker
