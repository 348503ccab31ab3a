// A cheap look at a document's bytes on their way to the parser, for the shapes that would
// cost libxml2 more than linear time: a start tag with very many attributes (it checks each
// against all before it), in the document or in an entity's text, a document type that
// declares very many default attribute values for one element (added to every tag of it and
// checked the same way), and very many namespace declarations in scope (looked through for
// every prefix). It follows the markup only as far as it must to tell start tags
// from comments, CDATA sections, processing instructions, quoted values and the document
// type; the parser stops at the first fault, so the two never part on a well-formed prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "reason.h"

namespace osmerin {

class MarkupLexer;

class MarkupWatch {
 public:
  // The most attributes a start tag may hold, default values a document type may declare
  // for one element, and namespace declarations in scope at once.
  MarkupWatch(std::size_t attributes, std::size_t defaults, std::size_t namespaces);
  ~MarkupWatch();
  MarkupWatch(const MarkupWatch&) = delete;
  MarkupWatch& operator=(const MarkupWatch&) = delete;

  // Looks at the next bytes of the document: how many of them pass, all `n` until a bound is
  // passed (reason() and line() then say where), and none from then on.
  std::size_t feed(const char* bytes, std::size_t n);

  const Reason& reason() const { return reason_; }
  int line() const { return faultLine_; }

 private:
  friend class MarkupLexer;
  // How the bytes make characters, told by the first four as the parser tells them.
  enum class Units : std::uint8_t { Undecided, Bytes, Utf16Le, Utf16Be, Unknown };
  // Each returns how many of the bytes passed.
  std::size_t decide();
  std::size_t units(const unsigned char* bytes, std::size_t n);

  std::size_t maxAttributes_, maxDefaults_, maxNamespaces_;
  // Default attribute values declared so far, by element.
  std::unordered_map<std::string, std::size_t> defaults_;
  Units units_ = Units::Undecided;
  std::string head_;   // the first bytes, while undecided
  int oddByte_ = -1;   // half a UTF-16 unit, carried to the next bytes
  std::unique_ptr<MarkupLexer> lexer_;
  Reason reason_;
  int faultLine_ = 0;
};

}  // namespace osmerin
