// text.cpp: Shift-JIS (code page 932) <-> UTF-8 through iconv, one converter per thread and
// direction. Engine strings stay Shift-JIS; these run only where text leaves the engine.
#include <iconv.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

struct Converter {
  iconv_t handle = iconv_t(-1);
  Converter(const char* to, const char* from) { handle = iconv_open(to, from); }
  ~Converter() {
    if (handle != iconv_t(-1)) iconv_close(handle);
  }
};

bool Convert(Converter& converter, const char* in, size_t length, std::string* out) {
  out->clear();
  if (converter.handle == iconv_t(-1)) {
    out->assign(in, length);
    return false;
  }
  iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  bool complete = true;
  char buffer[1024];
  auto* source = const_cast<char*>(in);
  size_t left = length;
  while (left > 0) {
    char* target = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(converter.handle, &source, &left, &target, &room);
    out->append(buffer, size_t(target - buffer));
    if (rc == size_t(-1) && errno != E2BIG) {
      // An unconvertible or incomplete character: mark it and step over one byte.
      complete = false;
      out->push_back('?');
      ++source;
      --left;
    }
  }
  return complete;
}

}  // namespace

bool PlatSjisToUtf8(const char* sjis, size_t length, std::string* out) {
  thread_local Converter converter("UTF-8", "CP932");
  return Convert(converter, sjis, length, out);
}

bool PlatUtf8ToSjis(const char* utf8, size_t length, std::string* out) {
  thread_local Converter converter("CP932", "UTF-8");
  return Convert(converter, utf8, length, out);
}
