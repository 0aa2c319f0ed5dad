// The one MessageWriter of every format: the poster's few operations done
// with a format's MessageArea, each guarded so that no exception leaves
// it.
#pragma once

#include <memory>
#include <string>

#include "msgbase/message_area.h"
#include "msgbase/message_writer.h"

namespace qv::msgbase {

// A writer of the area at `location` (the specification without its
// letter) through `area`, a format's object not yet given its path.
std::unique_ptr<MessageWriter> WriterOver(std::unique_ptr<MessageArea> area,
                                          const std::string& location);

}  // namespace qv::msgbase
