// The program's texts in one language for as long as the object lives: tests that quote the
// English texts of the code say so; the rest read them in Chinese, as the test mains install.
#pragma once

#include "language.h"

namespace osmerin::testing {

class Speaking {
 public:
  explicit Speaking(Language language) { UseLanguage(language); }
  ~Speaking() { UseLanguage(Language::Chinese); }
  Speaking(const Speaking&) = delete;
  Speaking& operator=(const Speaking&) = delete;
};

}  // namespace osmerin::testing
