// zymd3/save.h: the one way the kit and the tool write a file: through the
// file module's exclusive temporary beside the target (zyFileIO.h), renamed
// over the target once every byte is written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zymd3/findings.h"

namespace zymd3 {

// Writes `bytes` to `path`. The temporary is created exclusively and never
// through a link, so a link planted at a temporary's name is never followed;
// an existing target keeps its permission bits (a link to a regular file is
// written through, the link kept). True on success. False, with one error
// finding (code "WRITE", message "cannot write PATH: REASON") and the target
// left as it was, when the target is a FIFO, a device, a socket, a directory
// or a dangling link, its folder is missing, or the write fails; no
// temporary is left behind.
bool SaveFile(const std::string& path, std::span<const uint8_t> bytes, Findings& findings);

// Why writing `path` fails, as seen after the failure: "a FIFO", "a
// directory", "a device", "a socket", "a link that leads nowhere", "no such
// folder", "permission denied" or "write failed (disk full?)".
std::string WriteFailureReason(const std::string& path);

}  // namespace zymd3
