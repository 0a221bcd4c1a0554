// Fetching an update file into memory, and checking its signature. Any
// thread but the GUI thread (it blocks for the whole transfer).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "updater/format/update_record.h"
#include "updater/net/byte_buffer.h"

namespace brindal::updater {

// Called after each body chunk with the bytes received so far and the
// usable "Content-Length", if any.
using ProgressFn = std::function<void(uint64_t downloaded, std::optional<uint64_t> total)>;

// "Download request failed with status: 404 Not Found".
std::string download_status_failure_text(uint16_t status);

// "the update file is larger than 512 MiB".
std::string download_too_large_text(uint64_t max_bytes);

// GETs the record's download URL over HTTPS with its headers (plus "Accept:
// application/octet-stream" unless they hold an Accept). A status outside
// 200..299 fails with the status text between backquotes, as the failure
// line shows it; a client or body error fails with the client's text, and
// what was received is dropped. The file is bounded by the record's
// max_download_bytes, announced or not, and by its usable Content-Length;
// its buffer never has room for more than the smaller of the two.
Result<ByteBuffer> download_update_bytes(const UpdateRecord& record, const ProgressFn& on_chunk);

// download_update_bytes, then the minisign check of the bytes against the
// record's signature and public key. No exception leaves it.
Result<ByteBuffer> download_and_verify(const UpdateRecord& record, const ProgressFn& on_chunk);

}  // namespace brindal::updater
