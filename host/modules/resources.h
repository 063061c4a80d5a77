// Reading a gauge module's resources: its bitmaps and its version record.
//
// A Windows module keeps them in the PE resource section; a POSIX module
// exports `Resources`, the bytes of a Windows .res file. Every reader here
// takes the bytes as untrusted: anything malformed is a FormatError.
#pragma once

#include <string>

#include "dib.h"
#include "pe_resources.h"
#include "res_file.h"
#include "resource_set.h"
#include "version_record.h"

namespace panel_host {

// The resources of a loaded module. POSIX: its exported `Resources` table;
// Windows: its bitmap and version resources. The data is copied out.
ResourceSet resources_from_handle(void* dl_handle);

// A module file by path: a PE file ("MZ") is read as a file; a .res file
// is parsed as it is; anything else is loaded with the system loader (POSIX)
// and asked for its `Resources`. Errors name the path.
ResourceSet resources_of_module_file(const std::string& path);

}  // namespace panel_host
