// The log file, rotated at a size so that a client that makes the hub log at
// will cannot fill the disk: before a line would take the file F past the size,
// F becomes F.1, F.1 becomes F.2 and so on up to F.3, the oldest is replaced, and
// F starts empty. At most four files of about that size are kept.
#ifndef KSUUTIL_ROTATING_FILE_LINES_H
#define KSUUTIL_ROTATING_FILE_LINES_H

#include "platform/KsuUtil.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ksu {

constexpr int kKeptLogFiles = 3;

// Null when the file cannot be opened. Its lines are written, and the file is
// rotated, on the line writer's thread only, so rotation never holds up a
// thread that logs. When the new file cannot be opened after a rotation, the
// lines go to standard error from then on. A file that can be neither moved nor
// removed (on Windows, one that another program holds open without delete
// sharing) is written on, and moved aside once it has taken another nMaxBytes.
std::unique_ptr<ILineOutput> OpenRotatingFileLines(const std::string& strPath, uint64_t nMaxBytes);

}  // namespace ksu

#endif
