#pragma once

#include "platform/zip_archive.h"

namespace reeltwine {

using platform::zip_entry_limit;
using platform::ZipArchive;
using platform::ZipEntry;

} // namespace reeltwine
