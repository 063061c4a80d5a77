#include "resources.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include "zaz/host_format.h"
#endif

#include "files.h"
#include "little_endian.h"
#include "pe_image.h"

namespace panel_host {

using namespace untrusted;

namespace {

std::vector<uint8_t> read_whole_file(const std::string& path) {
  // Far beyond any gauge module; refuse rather than try to hold it.
  constexpr std::size_t limit = std::size_t{1} << 30;
  try {
    return read_file_bytes(path, limit, "the module");
  } catch (const FileError& e) {
    fail(e.what());
  }
}

}  // namespace

#ifdef _WIN32

namespace {

struct EnumContext {
  HMODULE module;
  ResourceSet* out;
  bool failed = false;
};

std::string utf8_of_wide(const wchar_t* text) {
  std::vector<uint8_t> units;
  size_t count = 0;
  for (; text[count]; ++count) put16(units, static_cast<uint16_t>(text[count]));
  return utf8_of_utf16(units, 0, count);
}

BOOL CALLBACK each_language(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
  auto* context = reinterpret_cast<EnumContext*>(param);
  try {
    HRSRC found = FindResourceExW(module, type, name, language);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!bytes) {
      context->failed = true;
      return FALSE;
    }
    Resource item;
    item.type = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type));
    if (IS_INTRESOURCE(name))
      item.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    else
      item.name = utf8_of_wide(name);
    item.language = language;
    item.data.assign(bytes, bytes + SizeofResource(module, found));
    context->out->items.push_back(std::move(item));
    return TRUE;
  } catch (...) {
    context->failed = true;
    return FALSE;
  }
}

BOOL CALLBACK each_name(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  return EnumResourceLanguagesW(module, type, name, each_language, param) ||
         !reinterpret_cast<EnumContext*>(param)->failed;
}

}  // namespace

ResourceSet resources_from_handle(void* dl_handle) {
  ResourceSet set;
  EnumContext context{static_cast<HMODULE>(dl_handle), &set};
  for (uint32_t type : {rt_bitmap, rt_version})
    EnumResourceNamesW(context.module, MAKEINTRESOURCEW(type), each_name,
                       reinterpret_cast<LONG_PTR>(&context));
  if (context.failed) fail("cannot load the module's resources");
  return set;
}

#else

ResourceSet resources_from_handle(void* dl_handle) {
  dlerror();
  const auto* table = static_cast<const host::ResourceTable*>(dlsym(dl_handle, "Resources"));
  if (!table) fail("the module exports no Resources record");
  const auto begin = reinterpret_cast<uintptr_t>(table->begin);
  const auto end = reinterpret_cast<uintptr_t>(table->end);
  // The module is already running in our process, so this can't guard
  // against a hostile one; it catches a record that was never filled in.
  if (!table->begin || end < begin || end - begin > (uintptr_t{1} << 30))
    fail("the module's Resources record is not a range of bytes");
  return parse_res(Bytes(table->begin, end - begin));
}

#endif

ResourceSet resources_of_module_file(const std::string& path) {
  const std::vector<uint8_t> bytes = read_whole_file(path);
  try {
    if (has_mz_header(bytes)) return read_pe_resources(bytes);
    if (has_res_leading_entry(bytes)) return parse_res(bytes);
#ifdef _WIN32
    fail("not a module: neither a PE file nor a .res file");
#else
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "\x7F" "ELF", 4) != 0)
      fail("not a module: neither a PE file, a .res file nor an ELF shared object");
    // Without a slash dlopen would search the library path instead.
    const std::string load = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(load.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      fail(std::string("cannot load: ") + (why ? why : "unknown error"));
    }
    struct Closer {
      void* handle;
      ~Closer() { dlclose(handle); }
    } closer{handle};
    return resources_from_handle(handle);  // parse_res copies the bytes out
#endif
  } catch (const FormatError& e) {
    fail(path + ": " + e.what());
  }
}

}  // namespace panel_host
