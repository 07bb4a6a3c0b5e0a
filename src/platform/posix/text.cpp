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

// The bytes of the UTF-8 character that starts with `lead` (1 for a byte that starts none).
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  return lead >= 0xC0 ? 2 : 1;
}

bool Convert(Converter& converter, const char* in, size_t length, std::string* out,
             bool fromUtf8) {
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
      // An unconvertible or incomplete character: one mark for it. A UTF-8 character is
      // stepped over whole (its continuation bytes are no characters of their own).
      complete = false;
      out->push_back('?');
      size_t step = 1;
      if (fromUtf8) {
        step = Utf8Length(uint8_t(*source));
        for (size_t k = 1; k < step; ++k) {
          if (k >= left || (uint8_t(source[k]) & 0xC0) != 0x80) {
            step = k;
            break;
          }
        }
      }
      source += step;
      left -= step;
    }
  }
  return complete;
}

}  // namespace

bool PlatSjisToUtf8(const char* sjis, size_t length, std::string* out) {
  thread_local Converter converter("UTF-8", "CP932");
  return Convert(converter, sjis, length, out, false);
}

bool PlatUtf8ToSjis(const char* utf8, size_t length, std::string* out) {
  thread_local Converter converter("CP932", "UTF-8");
  return Convert(converter, utf8, length, out, true);
}
